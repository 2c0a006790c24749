/*
 * Turns the map's answers into control flow: a stop answer to Check or Event sets a lasting flag
 * and throws RunError, which unwinds the run. Once the flag is set, both throw again without
 * asking the map, and Wait stops with them because it goes through Check.
 */
#include "platapi/run/run_control.h"

#include "platapi/exec/run_error.h"
#include "platapi/run/engine_links.h"
#include "zel/zel_map.h"
#include "zel/zel_sys.h"

namespace zelengine {

void RunControl::Stop() {
    aborted_ = true;
    throw RunError(RunResult::Aborted, "Map aborted");
}

void RunControl::Check() {
    if (aborted_ || zelMapStatusProcedure(map_) == 0) Stop();
}

void RunControl::Event(int event, int burst, int value) {
    if (aborted_ || zelMapReportEvent(map_, event, burst, value) == ZEL_E_RUN_MAP) Stop();
}

// The map's answer is dropped, since a throw here would break off the clean-up.
void RunControl::EventQuietly(int event, int burst, int value) { zelMapReportEvent(map_, event, burst, value); }

void RunControl::Status(const std::string& text) {
    int answer = 0;
    zelMapReportStatus(map_, text.c_str(), &answer);
}

void RunControl::Wait(unsigned seconds) {
    for (unsigned waited = 0; waited < seconds * 1000; waited += 50) {
        Check();
        zelSleep(50);
    }
    Check();
}

void* RunControl::ManagerSymbol(const char* symbol) { return ResourceManagerSymbol(symbol); }

void RunControl::Fail(Failure failure, const std::string& message) {
    switch (failure) {
        case Failure::Setup: throw RunError(RunResult::Setup, message);
        case Failure::Input: throw RunError(RunResult::InputFailed, message);
        case Failure::Output: break;
    }
    // Output leaves the switch to throw here, so every path ends in a throw, as noreturn demands.
    throw RunError(RunResult::OutputFailed, message);
}

}  // namespace zelengine
