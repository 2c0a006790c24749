// Exit statuses of zelrun (documented in docs/zelrun.md and zelrun(1)), and
// the one error type that carries a message to main().
#ifndef ZELRUN_STATUS_H
#define ZELRUN_STATUS_H

#include <stdexcept>
#include <string>

enum ZelrunExit {
    kExitOk = 0,
    kExitFailure = 1,   // the library or the engine could not start, or an output could not be written
    kExitUsage = 2,     // bad options, unknown names, bad values, a rejected --apply document
    kExitLoad = 3,      // the map did not load
    kExitRun = 4,       // the run failed: the engine's result was not 0
    kExitTimeout = 124, // aborted after --timeout
    kExitInterrupt = 130 // aborted by Ctrl-C (SIGINT) or SIGTERM
};

// Raised anywhere in zelrun; main() prints the detail lines as they stand
// (load diagnostics), then "zelrun: " and the message, and exits with the
// status.
class ZelrunError : public std::runtime_error {
public:
    ZelrunError(int status, const std::string& message, const std::string& detail = std::string())
        : std::runtime_error(message), status_(status), detail_(detail) {}
    int status() const { return status_; }
    const std::string& detail() const { return detail_; }

private:
    int status_;
    std::string detail_;
};

#endif
