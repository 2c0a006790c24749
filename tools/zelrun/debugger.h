// zelrun's map debugger (--debug, --break): the map runs under
// CZelMap::Debug() on the run thread; the debug method prints every rule as
// it is evaluated and, at a breakpoint or after a step, hands the stop to the
// terminal's thread, which holds the prompt while the run thread waits.
#ifndef ZELRUN_DEBUGGER_H
#define ZELRUN_DEBUGGER_H

#include <condition_variable>
#include <istream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "zel.h"

class ZelrunDebugger {
public:
    // `trace`: print every rule; `breaks`: the breakpoints (rule locations
    // "file:line[:column]" or function names). One debugger at a time.
    ZelrunDebugger(bool trace, std::vector<std::string> breaks, std::istream& in, std::ostream& out);
    ~ZelrunDebugger();
    ZelrunDebugger(const ZelrunDebugger&) = delete;
    ZelrunDebugger& operator=(const ZelrunDebugger&) = delete;

    // On the run thread: the debug run; 0 or a status as CZelMap::Debug
    // gives it. Adds the breakpoints first (a bad one: its status).
    int Run(ZELOBJ* map);
    // On the terminal's thread: when the run waits at a stop, holds the
    // prompt until a command lets it go on. False when it was not stopped.
    bool PromptIfStopped();
    // Lets a waiting run go on without stopping again (the run is ending).
    void Release();
    bool quit() const { return quit_; }

private:
    static void Method(ZELOBJ* map, int kind, int i1, int i2, int i3, int i4, int i5, int i6, const char* location,
                       const char* text);
    void OnCall(ZELOBJ* map, int kind, int rule, int breakpoint, const char* location, const char* text);

    bool trace_;
    std::vector<std::string> breaks_;
    std::istream& in_;
    std::ostream& out_;
    ZELOBJ* map_ = nullptr;

    // Guards everything below between the run thread and the terminal's.
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;   // the run waits for a command
    bool step_ = false;      // stop at the next rule
    bool released_ = false;  // never stop again
    bool quit_ = false;
    int breakpoint_ = 0;     // of the current stop; 0 after a step
    std::string value_;      // of the last rule
    std::string location_;
    std::string ruleText_;
};

#endif
