/*
 * Runs a map under the engine's debugger and lets two threads share each stop. The engine calls
 * the static method on the run thread, which passes the report to OnCall through the global
 * pointer. At a stop OnCall sets stopped_ and waits on wake_; the terminal's thread finds the flag
 * in PromptIfStopped, reads commands, and clears it to let the run go on. The state of the stop is
 * exchanged under lock_.
 */
#include "debugger.h"

#include "zel/zel_debug.h"

namespace {

// The debugger the debug method reports to (it has no argument of its own).
ZelrunDebugger* g_debugger = nullptr;

// Debug modes of the engine (docs/debugging.md).
constexpr int kModeTrace = 1;        // every rule is reported
constexpr int kModeBreakpoints = 2;  // only rules at a breakpoint

const char kHelp[] =
    "commands: c(ontinue)  s(tep)  p(rint)  b(reakpoints)  q(uit: abort the run)  h(elp)\n";

}  // namespace

ZelrunDebugger::ZelrunDebugger(bool trace, std::vector<std::string> breaks, std::istream& in, std::ostream& out)
    : trace_(trace), breaks_(std::move(breaks)), in_(in), out_(out) {
    // A second debugger would take over the reports of the first, hence one at a time.
    g_debugger = this;
}

ZelrunDebugger::~ZelrunDebugger() { g_debugger = nullptr; }

int ZelrunDebugger::Run(ZELOBJ* handle) {
    CZelMap* map = CZelMap::FromHandle(handle);
    if (!map) return -19;
    map_ = handle;
    // Breakpoints are added in list order because OnCall looks up a reported breakpoint n as
    // breaks_[n - 1].
    for (const std::string& b : breaks_) {
        int rc = map->AddBreakPoint(b.c_str(), 0, 0, 0, 0, 0, 0, 0, 0);
        if (rc != 0) return rc;
    }
    map->RegisterDebugMethod(Method);
    int rc = map->Debug();
    // Unregistered once the run is over, so the engine keeps no pointer to the method.
    map->RegisterDebugMethod(nullptr);
    return rc;
}

void ZelrunDebugger::Method(ZELOBJ* map, int kind, int i1, int i2, int i3, int i4, int i5, int i6,
                            const char* location, const char* text) {
    (void)i2, (void)i4, (void)i5, (void)i6;
    if (g_debugger) g_debugger->OnCall(map, kind, i1, i3, location, text);
}

void ZelrunDebugger::OnCall(ZELOBJ* handle, int kind, int rule, int breakpoint, const char* location,
                            const char* text) {
    CZelMap* map = CZelMap::FromHandle(handle);
    std::unique_lock<std::mutex> guard(lock_);
    // Without a trace, the engine reports only the rules at breakpoints.
    int mode = trace_ || step_ ? kModeTrace : kModeBreakpoints;
    // After a quit the mode must not be set again, or it would overwrite the stop mode that ends
    // the run.
    if (!quit_ && map) map->setDebugMode(mode);
    if (kind == ZEL_DEBUG_RULE_START) {
        // The text of a start report is kept as the value until the stop report brings the
        // location and the rule's text.
        value_ = text ? text : "";
        return;
    }
    if (kind != ZEL_DEBUG_RULE_STOP) return;
    location_ = location ? location : "";
    ruleText_ = text ? text : "";
    // A value that the rule did not give shows as the rule's text.
    if (value_ == ruleText_) value_ = "null";
    if (trace_) out_ << "rule " << rule << " " << location_ << ": " << ruleText_ << " -> " << value_ << "\n";
    bool stop = !released_ && !quit_ && (breakpoint != 0 || step_);
    if (!stop) return;
    // A step that lands on a breakpoint is announced as a step, since 0 is stored here.
    breakpoint_ = step_ ? 0 : breakpoint;
    // A step serves for one stop; the next needs a new command.
    step_ = false;
    if (breakpoint_) out_ << "breakpoint " << breakpoint_ << " (" << breaks_[size_t(breakpoint_ - 1)] << ")";
    else out_ << "step";
    out_ << " at " << location_ << ": " << ruleText_ << "\n";
    out_.flush();
    stopped_ = true;
    wake_.notify_all();
    // The wait gives up lock_, which lets the prompt take it. The predicate guards against waking
    // without a command.
    wake_.wait(guard, [&] { return !stopped_; });
    if (quit_) return;  // the terminal's thread set the stop mode
    // The command may have set step_, so the mode is chosen again before the engine moves on;
    // otherwise a step would run on to the next breakpoint.
    if (map) map->setDebugMode(trace_ || step_ ? kModeTrace : kModeBreakpoints);
}

bool ZelrunDebugger::PromptIfStopped() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!stopped_) return false;
    }
    for (;;) {
        out_ << "(zelrun) ";
        out_.flush();
        std::string line;
        // The line is read without holding lock_, so the lock is not held for as long as the user
        // thinks.
        bool eof = !std::getline(in_, line);
        size_t b = line.find_first_not_of(" \t\r");
        // Takes the first word, so "  s \r" gives "s". With nothing after the word, npos - b is
        // still large enough for substr to take the rest.
        std::string word = b == std::string::npos ? "" : line.substr(b, line.find_first_of(" \t\r", b) - b);
        std::lock_guard<std::mutex> guard(lock_);
        // End of input counts as quit, because no further command could ever release the waiting
        // run.
        if (eof || word == "q" || word == "quit") {
            if (eof) out_ << "\n";
            out_ << "quitting: the run is aborted\n";
            quit_ = true;
        } else if (word == "c" || word == "continue") {
        } else if (word == "s" || word == "step") {
            step_ = true;
        } else if (word == "p" || word == "print") {
            out_ << "location: " << location_ << "\nrule: " << ruleText_ << "\nvalue: " << value_ << "\n";
            continue;
        } else if (word == "b" || word == "breakpoints") {
            if (breaks_.empty()) out_ << "no breakpoints\n";
            for (size_t k = 0; k < breaks_.size(); ++k) out_ << "  " << k + 1 << "  " << breaks_[k] << "\n";
            continue;
        } else {
            if (!word.empty() && word != "h" && word != "help") out_ << "unknown command '" << word << "'\n";
            out_ << kHelp;
            continue;
        }
        // Quit stops the run from this thread: the engine ends it as an abort
        // at its next report, after the run thread goes on.
        if (quit_)
            if (CZelMap* map = CZelMap::FromHandle(map_)) map->setDebugMode(ZEL_DEBUG_MODE_STOP);
        // The flag must be cleared before the run thread checks it, since its predicate would
        // otherwise put it back to waiting.
        stopped_ = false;
        wake_.notify_all();
        return true;
    }
}

void ZelrunDebugger::Release() {
    std::lock_guard<std::mutex> guard(lock_);
    // Set together with the wake-up, so that a later breakpoint does not stop the run again when
    // nobody is at the prompt.
    released_ = true;
    stopped_ = false;
    wake_.notify_all();
}
