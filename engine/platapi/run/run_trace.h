// The trace of a run (TraceSwitch on), written through libzel's trace
// objects to the trace file: the trace path's file part, or "<map>.trace",
// in its directory part, or the current directory; a new file every run.
//
// What it holds: the run, its cards and bursts, and every reject; with
// TraceInputContent 1 a line per input record, 2 also its fields as parsed,
// 3 also a hex dump of its bytes; with TraceRulesContent 1 a line per output
// record with its values, 2 also every rule with its result (filters, group
// keys, order keys and field rules). TraceInputCardNumber and
// TraceRulesCardNumber (0: every card) limit the lines to one input card
// (numbered from 1) and one output card (numbered from 1 among the
// outputs); TraceInputCardStart and TraceInputCardEnd (0: no limit) to a
// range of input record numbers, for rule lines too. TraceSummaryContent
// adds the cards' figures at the end.
#ifndef ZEL_ENGINE_PLATAPI_RUN_TRACE_H
#define ZEL_ENGINE_PLATAPI_RUN_TRACE_H

#include <cstdint>
#include <string>

#include "platapi/io/file_path.h"
#include "platapi/lang/program.h"
#include "platapi/types/value.h"
#include "zel/zel_base.h"
#include "zel/zel_map.h"

namespace zelengine {

class RunTrace {
public:
    RunTrace(const tagExecutionOptions& options, const std::string& mapName);
    ~RunTrace();
    RunTrace(const RunTrace&) = delete;
    RunTrace& operator=(const RunTrace&) = delete;

    bool On() const { return trace_ != nullptr; }
    const std::string& Path() const { return path_; }

    // Input record lines for input card `number` (from 1): the level, 0 none.
    int InputLevel(int number) const;
    // Rule lines for output card `number` (from 1 among the outputs).
    int RulesLevel(int number) const;
    // Whether a record number lies in the traced range.
    bool InRange(uint64_t record) const {
        return record >= start_ && (end_ == 0 || record <= end_);
    }

    void Line(const std::string& text);
    void Dump(const char* data, size_t size);
    bool SummaryWanted() const { return summary_; }

private:
    ZELOBJ* trace_ = nullptr;
    std::string path_;
    int inputLevel_ = 0, rulesLevel_ = 0;
    int inputCard_ = 0, rulesCard_ = 0;
    uint64_t start_ = 0, end_ = 0;
    bool summary_ = false;
};

// "name=value" text of a value for trace lines: text quoted, cut at 200 bytes.
std::string TraceValue(const Value& v);

}  // namespace zelengine

#endif
