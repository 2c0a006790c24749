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
    bool listening = false;  // a run of --listen: a signal lets it finish and asks the loop to stop
};

struct ZelrunRunOutcome {
    ZelrunReport report;
    int runStatus = 0;            // what zelMapRun returned
    std::string runError;         // its last error when it failed
    bool interrupted = false;     // aborted by a signal
    bool timedOut = false;        // aborted by the timeout
    bool stopRequested = false;   // listening: a signal came during the run, which went on
    std::string auditDocument;    // the audit data as the engine wrote it
};

ZelrunRunOutcome ZelrunRunMap(const ZelrunMap& map, const ZelrunRunOptions& options);

// --listen: finds the map's listening input card and runs the map once per
// message or batch that the card's adapter receives, until SIGINT or
// SIGTERM; the run in progress finishes first. Answers the exit status.
int ZelrunListen(const ZelrunMap& map, const ZelrunRunOptions& options, bool quiet);

// The summed size of the input cards' files, as far as their FILE command
// lines name files that exist; 0 when none does.
long long ZelrunInputBytes(const ZelrunPropertyDoc& doc);

#endif
