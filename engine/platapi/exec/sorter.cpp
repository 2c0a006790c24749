/*
 * Sorts rows by sorting an index over flat cells, and turns to spill files when the memory held
 * reaches the budget. Add copies rows in; SpillMemory writes them out as one sorted run and merges
 * older runs when enough have gathered. Finish either sorts what is in memory or spills the
 * remainder and opens a cursor on each run left. Next then walks the index or takes the smallest
 * row from a heap of cursors, and the row it exposes holds until the following call.
 */
#include "platapi/exec/sorter.h"

#include <algorithm>
#include <cstring>

#include "platapi/exec/run_error.h"

namespace zelengine {

// One run being merged, with its current row decoded. Text and binary cells in row are views into
// the reader's buffer, so they last until the reader moves on.
struct Sorter::RunCursor {
    SpillRun* run = nullptr;
    std::unique_ptr<SpillRecordReader> reader;
    std::vector<Value> row;
    uint64_t tag = 0;
    size_t order = 0;  // the run's place: earlier runs win ties
};

Sorter::Sorter(std::vector<bool> descending, size_t valueCount, const Workspace& workspace)
    : descending_(std::move(descending)),
      keys_(descending_.size()),
      width_(keys_ + valueCount),
      workspace_(workspace) {}

// Defined here because destroying cursors_ needs the complete RunCursor, which the header only
// declares.
Sorter::~Sorter() = default;

int Sorter::Compare(const Value* a, const Value* b) const {
    for (size_t k = 0; k < keys_; ++k) {
        int c = compare(a[k], b[k]);
        // Negating the result reverses the whole order of that key, which is also what moves nulls
        // from first to last.
        if (c) return descending_[k] ? -c : c;
    }
    return 0;
}

size_t Sorter::MemoryHeld() const {
    // Each row counts 12 bytes besides its cells: 8 for the tag and 4 for its place in order_,
    // which SortMemory fills later.
    return cells_.size() * sizeof(Value) + arena_.BytesHeld() + tags_.size() * (sizeof(uint64_t) + sizeof(uint32_t));
}

void Sorter::Add(const Value* keys, const Value* values, uint64_t tag) {
    if (finished_) throw RunError(RunResult::Internal, "a row was added to a finished sort");
    // Reserves half the budget for cells in one go, so that growing does not repeatedly copy them;
    // a 64 MiB budget reserves about 32 MiB.
    if (cells_.capacity() == 0) cells_.reserve(std::max<size_t>(width_ * 64, workspace_.budget / sizeof(Value) / 2));
    for (size_t k = 0; k < keys_; ++k) cells_.push_back(arena_.Keep(keys[k]));
    for (size_t k = keys_; k < width_; ++k) cells_.push_back(arena_.Keep(values[k - keys_]));
    tags_.push_back(tag);
    ++rows_;
    if (MemoryHeld() >= workspace_.budget) SpillMemory();
}

void Sorter::SortMemory() {
    size_t n = tags_.size();
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[i] = static_cast<uint32_t>(i);
    const size_t w = width_;
    // std::sort is not stable, so equal keys are settled by position: keys 5, 3, 5 ascending give
    // the order 1, 0, 2.
    std::sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
        int c = Compare(&cells_[a * w], &cells_[b * w]);
        return c ? c < 0 : a < b;
    });
}

void Sorter::EncodeRow(const Value* row, uint64_t tag, std::string& out) const {
    out.clear();
    out.append(reinterpret_cast<const char*>(&tag), sizeof tag);
    for (size_t k = 0; k < width_; ++k) EncodeValue(row[k], out);
}

void Sorter::SpillMemory() {
    if (tags_.empty()) return;
    SortMemory();
    auto run = std::make_unique<SpillRun>(workspace_);
    std::string record, framed;
    for (uint32_t i : order_) {
        EncodeRow(&cells_[i * width_], tags_[i], record);
        framed.clear();
        AppendSpillRecord(record, framed);
        run->Write(framed.data(), framed.size());
    }
    runs_.push_back(std::move(run));
    ++spilled_;
    // The cells refer to bytes in the arena, so they are dropped before it is emptied.
    cells_.clear();
    tags_.clear();
    order_.clear();
    arena_.Clear();
    // Runs are merged as they come, so that few are ever held.
    for (size_t first; (first = RunsToMerge(runs_, kFanIn)) != SIZE_MAX;) MergeRuns(first, kFanIn);
}

// Loads the cursor's next row, or returns false at the end of its run. The layout must match
// EncodeRow: the tag, then width_ encoded values.
bool Sorter::Advance(RunCursor& c) {
    if (!c.reader->Next()) return false;
    const char* p = c.reader->Data();
    const char* end = p + c.reader->Size();
    if (static_cast<size_t>(end - p) < sizeof c.tag) throw RunError(RunResult::Workspace, "a sort run is damaged");
    std::memcpy(&c.tag, p, sizeof c.tag);
    p += sizeof c.tag;
    c.row.resize(width_);
    for (size_t k = 0; k < width_; ++k) {
        p = DecodeValue(p, end, c.row[k]);
        if (!p) throw RunError(RunResult::Workspace, "a sort run is damaged");
    }
    return true;
}

namespace {

// Orders cursors for a min-heap: the greater row (or the later run) sinks.
template <class Cmp>
struct CursorAfter {
    // The standard heap calls put the greatest element in front, so this comparison is reversed to
    // bring the smallest row there.
    Cmp cmp;
    template <class C>
    bool operator()(const C* a, const C* b) const {
        int c = cmp(a->row.data(), b->row.data());
        return c ? c > 0 : a->order > b->order;
    }
};

}  // namespace

void Sorter::MergeRuns(size_t first, size_t count) {
    auto cmp = [this](const Value* a, const Value* b) { return Compare(a, b); };
    std::vector<std::unique_ptr<RunCursor>> cursors;
    std::vector<RunCursor*> heap;
    CursorAfter<decltype(cmp)> after{cmp};
    unsigned level = 0;
    for (size_t r = first; r < first + count; ++r) level = std::max(level, runs_[r]->level);
    OpenRunCursors(runs_, first, count, cursors, heap, [this](RunCursor& c) { return Advance(c); }, after,
                   MergeBufferSize(workspace_, kFanIn));
    auto merged = std::make_unique<SpillRun>(workspace_);
    merged->level = level + 1;
    std::string record, framed;
    uint64_t mergedRows = 0;
    while (!heap.empty()) {
        if (progress_ && ++mergedRows % 4096 == 0) progress_();
        // pop_heap moves the smallest row's cursor to the back. The row is written before Advance
        // overwrites it; then the cursor is sifted in again with its new row, or dropped if its
        // run is used up.
        std::pop_heap(heap.begin(), heap.end(), after);
        RunCursor* c = heap.back();
        EncodeRow(c->row.data(), c->tag, record);
        framed.clear();
        AppendSpillRecord(record, framed);
        merged->Write(framed.data(), framed.size());
        if (Advance(*c)) {
            std::push_heap(heap.begin(), heap.end(), after);
        } else {
            heap.pop_back();
        }
    }
    // The cursors point at the runs, so they go before those runs are replaced.
    cursors.clear();
    ReplaceMergedRuns(runs_, std::move(merged), first, count);
}

void Sorter::MergeDown() {
    size_t count = 0;
    for (size_t first; (first = RunsToMergeLast(runs_, kFanIn, &count)) != SIZE_MAX;) MergeRuns(first, count);
}

void Sorter::Finish() {
    if (finished_) return;
    finished_ = true;
    if (runs_.empty()) {
        SortMemory();
        position_ = 0;
        return;
    }
    SpillMemory();
    // Swapping gives back the cells' capacity, which clear() keeps, before the merge allocates its
    // read buffers.
    std::vector<Value>().swap(cells_);
    MergeDown();
    auto cmp = [this](const Value* a, const Value* b) { return Compare(a, b); };
    CursorAfter<decltype(cmp)> after{cmp};
    OpenRunCursors(runs_, 0, runs_.size(), cursors_, heap_, [this](RunCursor& c) { return Advance(c); }, after,
                   MergeBufferSize(workspace_, kFanIn));
}

bool Sorter::Next() {
    if (!finished_) Finish();
    if (runs_.empty()) {
        if (position_ >= order_.size()) return false;
        uint32_t i = order_[position_++];
        current_ = &cells_[i * width_];
        tag_ = tags_[i];
        return true;
    }
    auto cmp = [this](const Value* a, const Value* b) { return Compare(a, b); };
    CursorAfter<decltype(cmp)> after{cmp};
    // The cursor behind the last row handed out is advanced only now, since current_ points into
    // its row. It rejoins the heap if its run has more.
    if (last_) {
        if (Advance(*last_)) {
            heap_.push_back(last_);
            std::push_heap(heap_.begin(), heap_.end(), after);
        }
        last_ = nullptr;
    }
    if (heap_.empty()) return false;
    std::pop_heap(heap_.begin(), heap_.end(), after);
    last_ = heap_.back();
    heap_.pop_back();
    current_ = last_->row.data();
    tag_ = last_->tag;
    return true;
}

}  // namespace zelengine
