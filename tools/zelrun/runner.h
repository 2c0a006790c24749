// Running a loaded map: the run on a thread of its own, the main thread
// drawing progress, answering Ctrl-C and enforcing the timeout.
#ifndef ZELRUN_RUNNER_H
#define ZELRUN_RUNNER_H

#include <string>

#include "audit.h"
#include "debugger.h"
#include "session.h"

struct ZelrunRunOptions {
    bool progress = false;  // draw the progress line on standard error
    double timeout = 0;     // seconds; 0: none
    long long totalInputBytes = 0;  // for the percentage; 0 when not known
    ZelrunDebugger* debugger = nullptr;  // run under it (its prompt on this thread); null: a plain run
};

struct ZelrunRunOutcome {
    ZelrunReport report;
    int runStatus = 0;            // what zelMapRun returned
    std::string runError;         // its last error when it failed
    bool interrupted = false;     // aborted by a signal
    bool timedOut = false;        // aborted by the timeout
    std::string auditDocument;    // the audit data as the engine wrote it
};

ZelrunRunOutcome ZelrunRunMap(const ZelrunMap& map, const ZelrunRunOptions& options);

// The summed size of the input cards' files, as far as their FILE command
// lines name files that exist; 0 when none does.
long long ZelrunInputBytes(const ZelrunPropertyDoc& doc);

#endif
