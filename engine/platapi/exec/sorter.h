// Sorting an output's records by its order keys, in bounded memory: rows
// gather in memory up to the workspace budget; past it they are sorted and
// written to a spill file as a run (external merge sort). Runs are merged
// kFanIn at a time as they come in (whenever kFanIn runs of one level are
// held), so that few are held however many rows come, and the rest are
// merged at the end. Memory: the budget for the rows, and while merging one
// read buffer per run (MergeBufferSize). The sort is stable:
// rows with equal keys keep the order they were added in. Null sorts first
// (last when descending).
#ifndef ZEL_ENGINE_PLATAPI_SORTER_H
#define ZEL_ENGINE_PLATAPI_SORTER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platapi/exec/arena.h"
#include "platapi/exec/spill.h"
#include "platapi/types/value.h"

namespace zelengine {

class Sorter {
public:
    static constexpr size_t kFanIn = 64;

    // One direction per key; `valueCount` values ride along with each row.
    Sorter(std::vector<bool> descending, size_t valueCount, const Workspace& workspace);
    ~Sorter();

    // Adds a row (the values are copied); `tag` rides along (the source
    // record's number, for messages).
    void Add(const Value* keys, const Value* values, uint64_t tag);
    // Ends adding; Next then gives the rows in order.
    void Finish();
    bool Next();
    const Value* Keys() const { return current_; }
    const Value* Values() const { return current_ + keys_; }
    uint64_t Tag() const { return tag_; }

    uint64_t Rows() const { return rows_; }
    // Called every few thousand rows while runs are merged (the run's status
    // check, which may throw to stop).
    void SetProgress(std::function<void()> progress) { progress_ = std::move(progress); }
    size_t RunsSpilled() const { return spilled_; }

private:
    struct RunCursor;
    int Compare(const Value* a, const Value* b) const;
    size_t MemoryHeld() const;
    void SortMemory();
    void SpillMemory();
    void MergeRuns(size_t first, size_t count);
    void MergeDown();
    void EncodeRow(const Value* row, uint64_t tag, std::string& out) const;
    bool Advance(RunCursor& cursor);

    std::vector<bool> descending_;
    size_t keys_, width_;
    const Workspace& workspace_;

    // Rows in memory: `width_` cells each.
    std::vector<Value> cells_;
    std::vector<uint64_t> tags_;
    std::vector<uint32_t> order_;
    ByteArena arena_;

    std::vector<std::unique_ptr<SpillRun>> runs_;
    std::vector<std::unique_ptr<RunCursor>> cursors_;
    std::vector<RunCursor*> heap_;
    RunCursor* last_ = nullptr;  // the cursor whose row is current (advanced on the next Next)

    bool finished_ = false;
    size_t position_ = 0;
    const Value* current_ = nullptr;
    uint64_t tag_ = 0;
    uint64_t rows_ = 0;
    size_t spilled_ = 0;
    std::string scratch_;
    std::function<void()> progress_;
};

}  // namespace zelengine

#endif
