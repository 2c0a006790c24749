/*
 * Writes a run's trace through one libzel trace object, held from constructor to destructor. While
 * trace_ is null, because the switch is off or no object came back, the level queries answer 0 and
 * the writers do nothing.
 */
#include "platapi/run/run_trace.h"

#include <cstring>

#include "zel/zel_trace.h"

namespace zelengine {

RunTrace::RunTrace(const tagExecutionOptions& o, const std::string& mapName) {
    if (!o.traceSwitch) return;
    // The length is bounded by the field's size, so a path that fills it without a NUL is not read
    // past its end.
    std::string path(o.tracePath, strnlen(o.tracePath, sizeof o.tracePath));
    std::string dir, file;
    SplitRunFilePath(path, dir, file);
    if (file.empty()) file = (mapName.empty() ? std::string("map") : mapName) + ".trace";
    path_ = dir + "/" + file;
    trace_ = zelTraceCreateEx(path_.c_str(), ZEL_TRACE_MODE_NEW, 3);
    // A clear flag gives 0, and a set flag with a level out of range falls back to 1: level 7
    // traces as 1.
    inputLevel_ = o.traceInputFlag ? (o.traceInputLevel >= 1 && o.traceInputLevel <= 3 ? o.traceInputLevel : 1) : 0;
    rulesLevel_ = o.traceRulesFlag ? (o.traceRulesLevel >= 1 && o.traceRulesLevel <= 2 ? o.traceRulesLevel : 1) : 0;
    inputCard_ = o.traceInputCardNumber;
    rulesCard_ = o.traceRulesCardNumber;
    start_ = o.traceInputCardStart;
    end_ = o.traceInputCardEnd;
    summary_ = o.traceSummaryContent != 0;
}

RunTrace::~RunTrace() {
    if (trace_) zelTraceDestroy(trace_);
}

int RunTrace::InputLevel(int number) const {
    // Card 0 in the options matches every card.
    if (!trace_ || (inputCard_ && inputCard_ != number)) return 0;
    return inputLevel_;
}

int RunTrace::RulesLevel(int number) const {
    if (!trace_ || (rulesCard_ && rulesCard_ != number)) return 0;
    return rulesLevel_;
}

void RunTrace::Line(const std::string& text) {
    if (trace_) zelTracePrintf(trace_, "%s", text.c_str());
}

void RunTrace::Dump(const char* data, size_t size) {
    if (trace_) zelTraceWriteBin(trace_, data, static_cast<unsigned>(size > 65536 ? 65536 : size));
}

std::string TraceValue(const Value& v) {
    if (v.isNull()) return "null";
    if (v.type() != ValueType::Text) return v.toString();
    std::string_view t = v.rawBytes();
    std::string out = "\"";
    // The limit counts source bytes, so escapes can make the result longer. Line breaks and
    // control bytes are replaced to keep a value on one trace line.
    for (size_t i = 0; i < t.size() && i < 200; ++i) {
        char c = t[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += '?';
        } else {
            out += c;
        }
    }
    if (t.size() > 200) out += "...";
    return out + "\"";
}

}  // namespace zelengine
