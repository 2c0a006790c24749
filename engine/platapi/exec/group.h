// Aggregates (count, sum, min, max, average) and the group table of a
// grouped output, in bounded memory.
//
// Groups gather in a hash table up to the workspace budget; past it the
// table is sorted by key and written to a spill file as a run of partial
// results, and emptied. Runs are merged kFanIn at a time as they come in
// (whenever kFanIn runs of one level are held), the partial results of one
// key combined, and the rest at the end. Memory: the budget for the table,
// and while merging one read buffer per run (MergeBufferSize). Groups come out in ascending order of their
// keys (null first) either way.
//
// Sums are exact: integers add as 64-bit integers and go on as decimals
// when they would overflow (a sum of integers that ends beyond the 64-bit
// range is an error when it is read); decimals add exactly. The average is
// the exact sum divided by the count, with the scale of the sum plus 6,
// rounded half up. A sum, min, max or average of no values is null; a count
// of no values is 0.
#ifndef ZEL_ENGINE_PLATAPI_GROUP_H
#define ZEL_ENGINE_PLATAPI_GROUP_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platapi/exec/arena.h"
#include "platapi/lang/program.h"
#include "platapi/exec/spill.h"
#include "platapi/types/value.h"

namespace zelengine {

// The running result of one aggregate.
class AggregateState {
public:
    // One value (the aggregate's argument on one record; ignored for CountAll).
    void Add(AggregateKind kind, const Value& v);
    // Combines the partial result of the same aggregate over other records.
    void Merge(AggregateKind kind, const AggregateState& other);
    // Throws ValueError(Overflow) for an integer sum beyond the 64-bit range.
    Value Result(AggregateKind kind, ValueType type) const;
    // Bytes held outside the state itself (a kept min or max text).
    size_t ExtraBytes() const;

    void Encode(std::string& out) const;
    const char* Decode(const char* p, const char* end);

private:
    Decimal Total() const;

    int64_t count_ = 0;
    int64_t isum_ = 0;
    bool big_ = false;  // dsum_ holds part of the sum
    Decimal dsum_;
    Value extreme_;     // min or max; owns its bytes
};

class GroupTable {
public:
    static constexpr size_t kFanIn = 64;

    GroupTable(size_t keyCount, std::vector<AggregateKind> kinds, std::vector<ValueType> types,
               const Workspace& workspace);
    ~GroupTable();

    // One record: its key values and one argument per aggregate.
    void Add(const Value* keys, const Value* args);
    // The partial results of one group over other records (another part of
    // a partitioned run): combined with what the group holds.
    void AddPartial(const Value* keys, const AggregateState* states);
    // Ends adding; Next then gives the groups in key order. A table without
    // keys gives one group, also over no records.
    void Finish();
    bool Next();
    const Value* Keys() const { return current_; }
    // The current group's aggregate results, one per aggregate.
    void Results(Value* out) const;
    // The current group's running results (what AddPartial takes).
    const AggregateState* States() const { return currentStates_; }
    size_t KeyCount() const { return keys_; }
    size_t AggregateCount() const { return kinds_.size(); }

    uint64_t Groups() const { return groups_; }
    // Called every few thousand groups while runs are merged (the run's
    // status check, which may throw to stop).
    void SetProgress(std::function<void()> progress) { progress_ = std::move(progress); }
    size_t RunsSpilled() const { return spilled_; }

private:
    struct RunCursor;
    int CompareKeys(const Value* a, const Value* b) const;
    size_t HashKeys(const Value* keys) const;
    size_t MemoryHeld() const;
    size_t FindOrAddGroup(const Value* keys);
    void Grow();
    void SortMemory();
    void SpillMemory();
    void EncodeGroup(const Value* keys, const AggregateState* states, std::string& out) const;
    bool Advance(RunCursor& cursor);
    void MergeRuns(size_t first, size_t count);
    void MergeDown();
    bool NextMerged();

    size_t keys_;
    std::vector<AggregateKind> kinds_;
    std::vector<ValueType> types_;
    const Workspace& workspace_;

    // Groups in memory.
    std::vector<Value> keyCells_;          // keys_ per group
    std::vector<AggregateState> states_;   // kinds_.size() per group
    std::vector<uint32_t> table_;          // open addressing: group + 1, 0 empty
    std::vector<uint32_t> order_;
    ByteArena arena_;
    size_t extra_ = 0;  // bytes of kept min and max texts

    std::vector<std::unique_ptr<SpillRun>> runs_;
    std::vector<std::unique_ptr<RunCursor>> cursors_;
    std::vector<RunCursor*> heap_;

    bool finished_ = false;
    size_t position_ = 0;
    const Value* current_ = nullptr;
    const AggregateState* currentStates_ = nullptr;
    // The group being combined from the runs.
    std::vector<Value> mergedKeys_;
    std::vector<AggregateState> mergedStates_;
    ByteArena mergedArena_;
    uint64_t groups_ = 0;
    size_t spilled_ = 0;
    std::string scratch_;
    std::function<void()> progress_;
};

}  // namespace zelengine

#endif
