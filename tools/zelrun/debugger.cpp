/*
 * Runs a map under the engine's debugger and lets the user steer it from a prompt on another
 * thread. Run sets the breakpoints and enters the engine, which reports rules and function calls
 * through Method to OnCall. When OnCall finds a reason to stop, it sets stopped_ and waits on
 * wake_; meanwhile PromptIfStopped, on the terminal's thread, reads commands until one lets the
 * run go on. lock_ guards the state both threads use. The engine knows the plain breakpoints,
 * whereas watches, conditions, hit counts and stepping are worked out here.
 */
#include "debugger.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "zel/zel_debug.h"

namespace {

// The debugger the debug method reports to (it has no argument of its own).
ZelrunDebugger* g_debugger = nullptr;

// Debug modes of the engine (docs/debugging.md).
constexpr int kModeTrace = 1;        // every rule is reported
constexpr int kModeBreakpoints = 2;  // only rules at a breakpoint

const char kHelp[] =
    "commands:\n"
    "  c(ontinue) [N]         run on; N: pass the next N hits of this stop's breakpoint\n"
    "  s(tep)                 run on to the next rule or function call\n"
    "  n(ext)                 run on to the next rule of this output\n"
    "  finish                 run on to the end of this record\n"
    "  run to record N        run on to record N of this input\n"
    "  p(rint) [EXPR]         the rule's location, text and value; or the value of EXPR\n"
    "  record, info record    the current record: its fields, types, values and bytes\n"
    "  break WHERE [if COND]  stop at a rule (FILE:LINE[:COLUMN]) or a function call (NAME)\n"
    "  watch FIELD            stop when an output field's value changes between records\n"
    "  b(reakpoints)          list the breakpoints and watches with their hit counts\n"
    "  delete N, disable N, enable N\n"
    "  q(uit)                 abort the run\n"
    "  h(elp)\n";

// Carriage returns count as blanks, so a line that ends in CR LF yields the same command. A text
// of blanks alone gives "".
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// "WHERE if COND" split in two; the condition empty when there is none.
void SplitCondition(const std::string& spec, std::string& where, std::string& condition) {
    // "orders.map:12 if Qty > 5" gives "orders.map:12" and "Qty > 5". The first "if" with a space
    // on both sides splits, so a name that merely contains the letters stays whole.
    std::string s = Trim(spec);
    size_t at = s.find(" if ");
    if (at == std::string::npos) {
        where = s;
        condition.clear();
        return;
    }
    where = Trim(s.substr(0, at));
    // 4 is the length of " if ".
    condition = Trim(s.substr(at + 4));
}

// A whole positive number, or -1.
long long Number(const std::string& text) {
    // 18 digits always fit a long long, so atoll cannot overflow. "0" gives 0, and callers that
    // need at least 1 test for it themselves.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoll(text.c_str());
}

// Bytes as a quoted text: printable ASCII as it is, the rest escaped.
std::string Quoted(const char* bytes, size_t length) {
    // The length is given separately, so zero bytes are shown rather than ending the text: the
    // bytes 41 09 00 come out as "A\t\x00" in quotes.
    std::string out = "\"";
    for (size_t k = 0; k < length; ++k) {
        unsigned char ch = static_cast<unsigned char>(bytes[k]);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch < 0x20 || ch >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", ch);
            out += hex;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out + "\"";
}

std::string Pad(const std::string& s, size_t width) { return s.size() >= width ? s : s + std::string(width - s.size(), ' '); }

}  // namespace

// The streams are kept by reference and have to outlive the debugger. Breakpoints are numbered
// from 1 in the order given; the engine first sees them in Run, so a bad location shows up there
// and not here.
ZelrunDebugger::ZelrunDebugger(bool trace, std::vector<std::string> breaks, std::istream& in, std::ostream& out)
    : trace_(trace), in_(in), out_(out) {
    for (const std::string& spec : breaks) {
        Breakpoint b;
        b.number = static_cast<int>(breaks_.size()) + 1;
        SplitCondition(spec, b.name, b.condition);
        breaks_.push_back(std::move(b));
    }
    // Method finds its debugger through this one pointer, so a second debugger alive at the same
    // time would take over the reports of the first.
    g_debugger = this;
}

// With the pointer cleared, a report that still arrives is dropped by Method.
ZelrunDebugger::~ZelrunDebugger() { g_debugger = nullptr; }

// Blocks until the run has ended. Returns -19 when the handle has no map, the engine's code when a
// breakpoint is refused (the map is then not run), and otherwise the result of Debug.
int ZelrunDebugger::Run(ZELOBJ* handle) {
    CZelMap* map = CZelMap::FromHandle(handle);
    if (!map) return -19;
    map_ = handle;
    {
        // Held for the setup alone. OnCall takes the same non-recursive mutex during Debug, so
        // keeping it any longer would block the run at its first report.
        std::lock_guard<std::mutex> guard(lock_);
        int rc = SyncBreakpoints(map);
        if (rc != 0) return rc;
    }
    map->RegisterDebugMethod(Method);
    int rc = map->Debug();
    map->RegisterDebugMethod(nullptr);
    return rc;
}

// Rebuilds the engine's list from breaks_, so that the engine's n-th breakpoint is engineSlots_[n
// - 1]. With breakpoints 1, 2 (disabled) and 3, engineSlots_ holds 1 and 3, and a report for the
// engine's breakpoint 2 means number 3. Stops at the first one refused and leaves the list partly
// built. The caller holds lock_.
int ZelrunDebugger::SyncBreakpoints(CZelMap* map) {
    map->RemoveAllBreakPoints();
    engineSlots_.clear();
    for (const Breakpoint& b : breaks_) {
        // Watches stay out of the engine's list: OnCall finds them by comparing values.
        if (b.watch || !b.enabled) continue;
        int rc = map->AddBreakPoint(b.name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0);
        if (rc != 0) return rc;
        engineSlots_.push_back(b.number);
    }
    return 0;
}

// The result points into breaks_ and is invalid once a breakpoint is added or deleted.
ZelrunDebugger::Breakpoint* ZelrunDebugger::Find(int number) {
    for (Breakpoint& b : breaks_)
        if (b.number == number) return &b;
    return nullptr;
}

// Static, as the engine takes a plain function; of the numbers it passes, i1 is used as the rule
// and i3 as the engine's breakpoint number.
void ZelrunDebugger::Method(ZELOBJ* map, int kind, int i1, int i2, int i3, int i4, int i5, int i6,
                            const char* location, const char* text) {
    (void)i2, (void)i4, (void)i5, (void)i6;
    if (g_debugger) g_debugger->OnCall(map, kind, i1, i3, location, text);
}

// True when stops depend on more than the engine's breakpoints: step, next, finish and run to may
// end at a rule without one, and an enabled watch has to see each value of its field.
bool ZelrunDebugger::Tracing() const {
    if (trace_ || step_ || next_ || finish_ || runTo_) return true;
    for (const Breakpoint& b : breaks_)
        if (b.watch && b.enabled) return true;
    return false;
}

void ZelrunDebugger::ReadPlace(CZelMap* map) {
    tagDebugPlace p;
    // Reset first, so that a failed query leaves an unknown place rather than the one of the
    // previous stop.
    place_ = Place();
    if (!map || map->GetDebugPlace(&p) != 0) return;
    place_.known = true;
    place_.record = p.record;
    place_.hasOffset = p.offset != ZEL_DEBUG_NO_OFFSET;
    place_.offset = p.offset;
    place_.cardNumber = p.cardNumber;
    place_.card = p.card ? p.card : "";
    place_.output = p.output ? p.output : "";
    place_.field = p.field ? p.field : "";
}

// Gives for example " [Orders record 3 at byte 120]", with a leading space because it is appended
// right after the rule text; "" when there is no current record.
std::string ZelrunDebugger::Where() const {
    if (!place_.known || place_.cardNumber == 0) return std::string();
    std::string s = " [" + place_.card + " record " + std::to_string(place_.record);
    if (place_.hasOffset) s += " at byte " + std::to_string(place_.offset);
    return s + "]";
}

// When in doubt, the run stops: a condition that does not compile, fails or is not boolean counts
// as true, and `note` says why. A mistyped condition thus shows itself instead of silently passing
// the breakpoint. The caller also reads a non-empty note as a reason to ignore the skip count.
bool ZelrunDebugger::ConditionHolds(CZelMap* map, const Breakpoint& b, std::string& note) {
    if (b.condition.empty()) return true;
    tagDebugValue value;
    char type[64] = "";
    int rc = map->EvaluateDebugExpression(b.condition.c_str(), &value, type, sizeof type);
    std::string text = value.text;
    if (rc != 0) {
        note = "the condition does not compile: " + text;
        return true;
    }
    // An error during evaluation arrives with rc 0 and is told by its text; 7 is the length of
    // "error: ".
    if (text.compare(0, 7, "error: ") == 0) {
        note = "the condition failed: " + text.substr(7);
        return true;
    }
    if (std::string(type) != "boolean") {
        note = std::string("the condition gives ") + type + ", not true or false";
        return true;
    }
    return text == "true";
}

// Called on the run's thread for each report. Sorts out the kind of report, looks for a reason to
// stop (breakpoints first, then watches, then step, next, finish and run to) and, when it has one,
// holds the run until the prompt releases it.
void ZelrunDebugger::OnCall(ZELOBJ* handle, int kind, int rule, int breakpoint, const char* location,
                            const char* text) {
    CZelMap* map = CZelMap::FromHandle(handle);
    // A unique_lock, since the wait further down has to release and retake it.
    std::unique_lock<std::mutex> guard(lock_);
    // Without a trace, the engine reports only the rules at breakpoints.
    if (!quit_ && map) map->setDebugMode(Tracing() ? kModeTrace : kModeBreakpoints);
    if (kind == ZEL_DEBUG_RULE_START || kind == ZEL_DEBUG_FUNCTION_START) {
        // The text of a start report is kept as the value; the stop report that follows brings the
        // rule's own text.
        value_ = text ? text : "";
        return;
    }
    bool call = kind == ZEL_DEBUG_FUNCTION_STOP;
    if (kind != ZEL_DEBUG_RULE_STOP && !call) return;
    // Function calls matter to step alone. Leaving here keeps location_ and ruleText_ at the last
    // rule.
    if (call && (!step_ || released_ || quit_)) return;
    location_ = location ? location : "";
    ruleText_ = text ? text : "";
    atCall_ = call;
    // A value that the rule did not give shows as the rule's text.
    if (!call && value_ == ruleText_) value_ = "null";
    if (trace_ && !call) out_ << "rule " << rule << " " << location_ << ": " << ruleText_ << " -> " << value_ << "\n";
    // After Release or quit nothing stops any more, but the trace line above is still printed.
    if (released_ || quit_) return;
    // Has to come before the checks below, which read the output, field and record from place_.
    ReadPlace(map);

    std::string reason;  // why the run stops here, empty: it does not
    std::string note;    // a line after the stop line
    stopBreakpoint_ = 0;
    // The engine counts its breakpoints from 1, and 0 means none was hit.
    if (!call && breakpoint > 0 && size_t(breakpoint) <= engineSlots_.size()) {
        Breakpoint* b = Find(engineSlots_[size_t(breakpoint - 1)]);
        if (b && b->enabled && ConditionHolds(map, *b, note)) {
            ++b->hits;
            // After "continue 2" the next two hits are counted but passed, and the third stops. A
            // note about a bad condition stops the run regardless of the count.
            if (b->skip > 0 && note.empty()) {
                --b->skip;
            } else {
                reason = "breakpoint " + std::to_string(b->number) + " (" + b->name + ")";
                stopBreakpoint_ = b->number;
            }
        }
    }
    if (!call && !place_.field.empty()) {
        for (Breakpoint& w : breaks_) {
            if (!w.watch || !w.enabled || w.name != place_.field) continue;
            // The last value is kept per output, so a field of the same name in two outputs is
            // compared with its own history. The first value seen is just recorded: after 5, 5 and
            // 7 the watch hits once, with "5 -> 7".
            auto last = w.last.find(place_.output);
            bool changed = last != w.last.end() && last->second != value_;
            std::string before = changed ? last->second : std::string();
            // Stored before the skip test, so that a passed change still becomes the value to
            // compare with next time.
            w.last[place_.output] = value_;
            if (!changed) continue;
            ++w.hits;
            if (w.skip > 0) {
                --w.skip;
                continue;
            }
            std::string change = "watch " + std::to_string(w.number) + " (" + w.name + "): " + before + " -> " + value_;
            // A breakpoint hit at the same rule, or an earlier watch, keeps the stop line and the
            // number that "continue N" applies to; this change then goes into the note.
            if (reason.empty()) {
                reason = change;
                stopBreakpoint_ = w.number;
            } else {
                note += (note.empty() ? "" : "\n") + change;
            }
        }
    }
    // The run-on commands count only when no breakpoint or watch has stopped the run.
    if (reason.empty()) {
        if (step_) {
            reason = "step";
        } else if (call) {
            return;
        } else if (next_ && place_.output == nextOutput_) {
            // Holds as soon as the current card or record differs from the one where the command
            // was typed.
            reason = "next";
        } else if (finish_ && (place_.cardNumber != finishCard_ || place_.record != finishRecord_)) {
            reason = "finish";
        } else if (runTo_ && place_.cardNumber != 0 && (runToCard_ == 0 || place_.cardNumber == runToCard_) &&
                   place_.record >= runToRecord_) {
            reason = "record " + std::to_string(place_.record);
        }
    }
    if (reason.empty()) return;
    // Each of these lasts for one stop: a finish cut short by a breakpoint is forgotten and has to
    // be typed again.
    step_ = next_ = finish_ = runTo_ = false;
    out_ << reason << " at " << location_ << ": " << ruleText_ << Where() << "\n";
    if (!note.empty()) out_ << note << "\n";
    out_.flush();
    stopped_ = true;
    wake_.notify_all();
    // Waiting releases lock_, which lets the terminal's thread run commands. The predicate keeps a
    // spurious wake-up from letting the run go on.
    wake_.wait(guard, [&] { return !stopped_; });
    if (quit_) return;  // the terminal's thread set the stop mode
    // The commands may have asked for a step or changed a watch, so the mode is chosen again
    // before the engine continues.
    if (map) map->setDebugMode(Tracing() ? kModeTrace : kModeBreakpoints);
}

// Shows the record the run is stopped at. The rows are collected first, as the column widths
// depend on the longest name, type and value.
void ZelrunDebugger::PrintRecord(CZelMap* map) {
    if (!place_.known || place_.cardNumber == 0) {
        out_ << "no current record here (a rule of a group, a header or trailer line, or a reject)\n";
        return;
    }
    tagDebugPlace p;
    if (map->GetDebugPlace(&p) != 0) {
        out_ << "the engine cannot show the record\n";
        return;
    }
    struct Row {
        std::string name, type, value, bytes;
    };
    std::vector<Row> rows;
    size_t widths[3] = {0, 0, 0};
    for (unsigned k = 0; k < p.fieldCount; ++k) {
        tagDebugField f;
        // A field the engine cannot give ends the list; the fields read so far are still printed.
        if (map->GetDebugField(k, &f) != 0) break;
        Row r{f.name, f.type, f.value, Quoted(f.bytes, f.length)};
        if (f.status == ZEL_DEBUG_FIELD_ERROR) r.value = "error: " + r.value;
        // Text quoted: an empty text is not null, and a tab is seen.
        else if (f.status == ZEL_DEBUG_FIELD_VALUE && r.type == "text") r.value = Quoted(f.value, strlen(f.value));
        widths[0] = std::max(widths[0], r.name.size());
        widths[1] = std::max(widths[1], r.type.size());
        widths[2] = std::max(widths[2], r.value.size());
        rows.push_back(std::move(r));
    }
    out_ << place_.card << " record " << place_.record;
    if (place_.hasOffset) out_ << " at byte " << place_.offset;
    out_ << ", " << p.length << " bytes: " << Quoted(p.bytes ? p.bytes : "", p.bytes ? p.length : 0) << "\n";
    for (const Row& r : rows)
        out_ << "  " << Pad(r.name, widths[0]) << "  " << Pad(r.type, widths[1]) << "  " << Pad(r.value, widths[2])
             << "  " << r.bytes << "\n";
}

void ZelrunDebugger::PrintExpression(CZelMap* map, const std::string& expression) {
    tagDebugValue value;
    char type[64] = "";
    // A non-zero rc means the expression did not compile, with the message in value.text; a
    // failure during evaluation has rc 0 and a text that starts with "error: ".
    int rc = map->EvaluateDebugExpression(expression.c_str(), &value, type, sizeof type);
    std::string text = value.text;
    if (rc != 0) {
        out_ << "cannot print " << expression << ": " << text << "\n";
    } else if (text.compare(0, 7, "error: ") == 0) {
        out_ << expression << ": " << text << "\n";
    } else {
        out_ << expression << " = " << text << " (" << type << ")\n";
    }
}

void ZelrunDebugger::ListBreakpoints() {
    if (breaks_.empty()) out_ << "no breakpoints\n";
    for (const Breakpoint& b : breaks_) {
        out_ << "  " << b.number << "  " << (b.watch ? "watch " : "") << b.name;
        if (!b.condition.empty()) out_ << " if " << b.condition;
        out_ << "  hits " << b.hits;
        if (b.skip) out_ << "  skip " << b.skip;
        if (!b.enabled) out_ << "  disabled";
        out_ << "\n";
    }
}

void ZelrunDebugger::AddBreakpoint(const std::string& spec) {
    Breakpoint b;
    // One above the last number in the list, not the size plus one, so numbers in use are not
    // given twice: after deleting 2 from 1, 2, 3 the next is 4.
    b.number = breaks_.empty() ? 1 : breaks_.back().number + 1;
    SplitCondition(spec, b.name, b.condition);
    if (b.name.empty()) {
        out_ << "break needs a rule (FILE:LINE[:COLUMN]) or a function name\n";
        return;
    }
    breaks_.push_back(b);
    CZelMap* map = CZelMap::FromHandle(map_);
    if (map && SyncBreakpoints(map) != 0) {
        // SyncBreakpoints stopped at the refused one, so the new entry is taken out and the
        // engine's list is built again from the rest. The local b is a copy and stays valid for
        // the message.
        breaks_.pop_back();
        SyncBreakpoints(map);
        out_ << "cannot set a breakpoint at '" << b.name << "'\n";
        return;
    }
    out_ << "breakpoint " << b.number << " at " << b.name;
    if (!b.condition.empty()) out_ << " if " << b.condition;
    out_ << "\n";
}

// Carries out one typed line. True lets the run go on, false asks for the next command. Called
// with lock_ held while the run's thread waits in OnCall.
bool ZelrunDebugger::Command(const std::string& typed) {
    std::string line = Trim(typed);
    size_t space = line.find_first_of(" \t");
    std::string word = line.substr(0, space);
    std::string rest = space == std::string::npos ? std::string() : Trim(line.substr(space));
    CZelMap* map = CZelMap::FromHandle(map_);
    if (word == "q" || word == "quit") {
        out_ << "quitting: the run is aborted\n";
        // Just records the wish; PromptIfStopped puts the engine in its stop mode.
        quit_ = true;
        return true;
    }
    if (word == "c" || word == "continue") {
        if (rest.empty()) return true;
        long long n = Number(rest);
        if (n < 0) {
            out_ << "continue takes a number of hits to pass, not '" << rest << "'\n";
            return false;
        }
        // stopBreakpoint_ is 0 after a stop by step, next, finish or run to, and Find then gives
        // null, as it does for a breakpoint deleted since the stop.
        Breakpoint* b = Find(stopBreakpoint_);
        if (!b) {
            out_ << "not stopped at a breakpoint: continue " << rest << " is the same as continue\n";
            return true;
        }
        // Capped at 2^30 so that the count fits an int.
        b->skip = static_cast<int>(std::min<long long>(n, 1 << 30));
        out_ << "passing the next " << n << " hit" << (n == 1 ? "" : "s") << " of " << (b->watch ? "watch " : "breakpoint ")
             << b->number << "\n";
        return true;
    }
    if (word == "s" || word == "step") {
        step_ = true;
        return true;
    }
    if (word == "n" || word == "next") {
        next_ = true;
        // next stops at a rule of this same output, so the output is remembered now, before the
        // place changes.
        nextOutput_ = place_.output;
        return true;
    }
    if (word == "finish") {
        finish_ = true;
        finishCard_ = place_.cardNumber;
        finishRecord_ = place_.record;
        return true;
    }
    if (word == "run") {
        std::istringstream words(rest);
        // `extra` catches surplus words: "run to record 5 now" is refused.
        std::string to, record, number, extra;
        words >> to >> record >> number >> extra;
        long long n = Number(number);
        if (to != "to" || record != "record" || n < 1 || !extra.empty()) {
            out_ << "usage: run to record N\n";
            return false;
        }
        // A record already reached is refused, since the test in OnCall would hold at the very
        // next rule of this card.
        if (place_.cardNumber != 0 && place_.record >= static_cast<uint64_t>(n)) {
            out_ << place_.card << " is at record " << place_.record << " already\n";
            return false;
        }
        runTo_ = true;
        // 0 when there is no current record; the first card to reach record N then stops the run.
        runToCard_ = place_.cardNumber;
        runToRecord_ = static_cast<uint64_t>(n);
        return true;
    }
    if (word == "p" || word == "print") {
        if (rest.empty()) {
            out_ << "location: " << location_ << "\n" << (atCall_ ? "call: " : "rule: ") << ruleText_
                 << "\nvalue: " << value_ << "\n";
        } else if (map) {
            PrintExpression(map, rest);
        }
        return false;
    }
    if (word == "record" || (word == "info" && rest == "record")) {
        if (map) PrintRecord(map);
        return false;
    }
    // With an argument b sets a breakpoint; a bare b or break falls through to the list.
    if ((word == "b" || word == "break") && !rest.empty()) {
        AddBreakpoint(rest);
        return false;
    }
    if (word == "b" || word == "break" || word == "breakpoints" || (word == "info" && rest == "breakpoints")) {
        ListBreakpoints();
        return false;
    }
    if (word == "watch") {
        if (rest.empty() || rest.find_first_of(" \t") != std::string::npos) {
            out_ << "watch takes the name of an output field\n";
            return false;
        }
        Breakpoint w;
        w.number = breaks_.empty() ? 1 : breaks_.back().number + 1;
        w.watch = true;
        w.name = rest;
        // No SyncBreakpoints needed, as the engine does not know watches; Tracing sees the new one
        // when the run goes on.
        breaks_.push_back(w);
        out_ << "watch " << w.number << " (" << w.name << ")\n";
        return false;
    }
    if (word == "delete" || word == "disable" || word == "enable") {
        long long n = Number(rest);
        // The bounds keep the cast to int exact and turn the -1 of a bad number into "no
        // breakpoint".
        Breakpoint* b = n > 0 && n <= (1 << 30) ? Find(static_cast<int>(n)) : nullptr;
        if (!b) {
            out_ << (rest.empty() ? word + " needs a breakpoint number" : "no breakpoint " + rest) << "\n";
            return false;
        }
        if (word == "delete") {
            // Erasing leaves b dangling, which is why the message prints n.
            breaks_.erase(breaks_.begin() + (b - breaks_.data()));
            out_ << "deleted " << n << "\n";
        } else {
            b->enabled = word == "enable";
            out_ << (b->enabled ? "enabled " : "disabled ") << n << "\n";
        }
        // Deleting, disabling or enabling shifts the engine's numbering, so its list and
        // engineSlots_ have to be rebuilt together.
        if (map) SyncBreakpoints(map);
        return false;
    }
    // An empty line gets the help without the complaint.
    if (!word.empty() && word != "h" && word != "help") out_ << "unknown command '" << word << "'\n";
    out_ << kHelp;
    return false;
}

// Returns false at once when the run is not stopped, and true after a command has let it go on, so
// the caller can call it repeatedly.
bool ZelrunDebugger::PromptIfStopped() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!stopped_) return false;
    }
    for (;;) {
        out_ << "(zelrun) ";
        out_.flush();
        std::string line;
        // Read without holding lock_, so that Release is not blocked while the user thinks.
        bool eof = !std::getline(in_, line);
        std::lock_guard<std::mutex> guard(lock_);
        // The end of the input counts as quit; otherwise the run's thread would wait for a command
        // that cannot come.
        if (eof) {
            out_ << "\n";
            line = "quit";
        }
        if (!Command(line)) continue;
        // Quit stops the run from this thread: the engine ends it as an abort
        // at its next report, after the run thread goes on.
        if (quit_)
            if (CZelMap* map = CZelMap::FromHandle(map_)) map->setDebugMode(ZEL_DEBUG_MODE_STOP);
        // Cleared under lock_ and after the stop mode is set: this is what the wait in OnCall
        // tests before the run continues.
        stopped_ = false;
        wake_.notify_all();
        return true;
    }
}

// Lets the run go on to its end without further stops and wakes it if it is waiting at one. Trace
// lines are still printed.
void ZelrunDebugger::Release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    stopped_ = false;
    wake_.notify_all();
}
