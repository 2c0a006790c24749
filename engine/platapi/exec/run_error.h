// The results of a run (what RunMapInstance answers and libzel keeps as the
// map's ErrorCode) and the failure that carries one through the run.
// docs/running.md lists the codes for users; keep the two in step.
#ifndef ZEL_ENGINE_PLATAPI_RUN_ERROR_H
#define ZEL_ENGINE_PLATAPI_RUN_ERROR_H

#include <stdexcept>
#include <string>

namespace zelengine {

enum class RunResult : unsigned short {
    Ok = 0,             // "Map completed successfully"
    Aborted = 1,        // the host aborted the run (zelMapAbort)
    RecordFailed = 2,   // a record failed and no `rejects of` card takes it
    MapFailed = 3,      // a rule called fail("...")
    InputFailed = 4,    // an input card's adapter failed
    OutputFailed = 5,   // an output card's adapter failed
    DuplicateKey = 6,   // two records of a keyed card have one key (`on duplicate error`)
    BurstLimit = 7,     // more bursts failed than BurstRestartErrorLimit allows
    BurstsDropped = 8,  // completed, but bursts that failed were left out (BurstRestart)
    Workspace = 9,      // the workspace (spill files of sorting and grouping) failed
    Setup = 10,         // the map cannot run: cards, records or settings do not fit
    Internal = 11,      // an unexpected fault inside the engine
};

// A failure that ends the run with `code`; what() is the message.
class RunError : public std::runtime_error {
public:
    RunError(RunResult code, const std::string& message) : std::runtime_error(message), code_(code) {}
    RunResult code() const noexcept { return code_; }

private:
    RunResult code_;
};

}  // namespace zelengine

#endif
