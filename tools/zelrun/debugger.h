// zelrun's map debugger (--debug, --break): the map runs under
// CZelMap::Debug() on the run thread; the debug method prints every rule as
// it is evaluated and, at a breakpoint, a watch or after a step, hands the
// stop to the terminal's thread, which holds the prompt while the run thread
// waits. What a stop shows (the place, the record, the value of an
// expression) comes from the engine through the map's debugging members.
#ifndef ZELRUN_DEBUGGER_H
#define ZELRUN_DEBUGGER_H

#include <condition_variable>
#include <cstdint>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "zel.h"

class CZelMap;

class ZelrunDebugger {
public:
    // `trace`: print every rule; `breaks`: the breakpoints (rule locations
    // "file:line[:column]" or function names, each with an optional
    // " if CONDITION"). One debugger at a time.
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
    // A breakpoint or a watch, numbered from 1 in the order they were set.
    struct Breakpoint {
        int number = 0;
        bool watch = false;
        std::string name;       // a rule location or function name; for a watch the output field
        std::string condition;  // empty: none
        bool enabled = true;
        int hits = 0;
        int skip = 0;           // hits still to pass without stopping (continue N)
        std::map<std::string, std::string> last;  // a watch: the field's last value, per output card
    };
    // Where the run stands at the current report.
    struct Place {
        bool known = false;
        uint64_t record = 0;
        uint64_t offset = 0;
        bool hasOffset = false;
        unsigned cardNumber = 0;
        std::string card, output, field;
    };

    static void Method(ZELOBJ* map, int kind, int i1, int i2, int i3, int i4, int i5, int i6, const char* location,
                       const char* text);
    void OnCall(ZELOBJ* map, int kind, int rule, int breakpoint, const char* location, const char* text);

    // The rest run with lock_ held.
    bool Tracing() const;
    void ReadPlace(CZelMap* map);
    std::string Where() const;  // " [Orders record 3 at byte 45]", or empty
    // Whether breakpoint `b`'s condition holds at this stop; a condition
    // that cannot be evaluated stops with `note` saying why.
    bool ConditionHolds(CZelMap* map, const Breakpoint& b, std::string& note);
    Breakpoint* Find(int number);
    // Gives the engine the enabled breakpoints (not the watches); 0 or the
    // status of the one it refused.
    int SyncBreakpoints(CZelMap* map);
    // One command typed at the prompt; true when the run goes on.
    bool Command(const std::string& line);
    void PrintRecord(CZelMap* map);
    void PrintExpression(CZelMap* map, const std::string& expression);
    void ListBreakpoints();
    void AddBreakpoint(const std::string& spec);

    bool trace_;
    std::istream& in_;
    std::ostream& out_;
    ZELOBJ* map_ = nullptr;

    // Guards everything below between the run thread and the terminal's.
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;   // the run waits for a command
    bool released_ = false;  // never stop again
    bool quit_ = false;
    std::vector<Breakpoint> breaks_;
    std::vector<int> engineSlots_;  // per entry of the engine's breakpoint table: the breakpoint's number
    // What to stop at besides breakpoints and watches.
    bool step_ = false;        // the next rule or function call
    bool next_ = false;        // the next rule of nextOutput_
    std::string nextOutput_;
    bool finish_ = false;      // the first rule of another record than finishCard_/finishRecord_
    unsigned finishCard_ = 0;
    uint64_t finishRecord_ = 0;
    bool runTo_ = false;       // the first rule of record runToRecord_ of card runToCard_ (0: any card)
    unsigned runToCard_ = 0;
    uint64_t runToRecord_ = 0;
    int stopBreakpoint_ = 0;   // the breakpoint or watch of the current stop, 0 for none
    bool atCall_ = false;      // the current stop is a function call
    std::string value_;        // of the last rule or call
    std::string location_;
    std::string ruleText_;
    Place place_;
};

#endif
