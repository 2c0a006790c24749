// How a run talks back to its map: the status procedure (where a paused run
// waits and an aborted one learns to stop), events for the host's status
// method and short status texts.
#ifndef ZEL_ENGINE_PLATAPI_RUN_CONTROL_H
#define ZEL_ENGINE_PLATAPI_RUN_CONTROL_H

#include <string>

#include "platapi/io/card_io.h"
#include "zel/zel_base.h"

namespace zelengine {

// It is also the host of the run's card I/O (card_io.h).
class RunControl final : public CardHost {
public:
    explicit RunControl(ZELOBJ* map) : map_(map) {}
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Asks whether to go on (waiting while the map is paused); throws
    // RunError(Aborted) when the host aborted the run.
    void Check() override;
    // Reports an event; throws RunError(Aborted) when the answer is stop.
    void Event(int event, int burst, int value) override;
    // Reports an event during clean-up: never throws.
    void EventQuietly(int event, int burst, int value);
    void Status(const std::string& text) override;
    // Waits `seconds`, asking every 50 ms whether to go on.
    void Wait(unsigned seconds) override;
    void* ManagerSymbol(const char* symbol) override;
    // Throws RunError with the failure's result (Setup, InputFailed, OutputFailed).
    [[noreturn]] void Fail(Failure failure, const std::string& message) override;
    bool Aborted() const { return aborted_; }

private:
    [[noreturn]] void Stop();

    ZELOBJ* map_;
    bool aborted_ = false;
};

}  // namespace zelengine

#endif
