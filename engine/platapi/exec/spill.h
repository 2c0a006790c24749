// The workspace of a run: how much memory sorting and grouping may hold, and
// the spill files (libzel streams without a memory part) that take the rest.
// Values travel through spill files in a compact encoding that keeps their
// type and exact value.
#ifndef ZEL_ENGINE_PLATAPI_SPILL_H
#define ZEL_ENGINE_PLATAPI_SPILL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platapi/types/value.h"
#include "zel/zel_base.h"
#include "zel/zel_map.h"

namespace zelengine {

struct Workspace {
    // Bytes that one sort or one group table may hold in memory.
    size_t budget = size_t(64) << 20;
    // Where spill files go.
    std::string directory = "/tmp";

    // From the map's options: WorkspacePagingSize (KiB, 0: 64) times
    // WorkspacePagingCount (0: 1024 pages with WorkspaceLocation 0, memory;
    // 16 with WorkspaceLocation 1, file); the directory is
    // WorkspaceDirectoryCustom when WorkspaceDirectory is not 0 and it is
    // set, else $TMPDIR, else /tmp.
    static Workspace FromOptions(const tagExecutionOptions& options);
};

// Appends a value's encoding to `out`.
void EncodeValue(const Value& v, std::string& out);
// Decodes the value at `p` (within `end`); text and binary are views into
// the bytes. Returns the byte after it, or null when the bytes are damaged.
const char* DecodeValue(const char* p, const char* end, Value& out);

// A sequence of bytes written once and then read once from its start, held
// in a workspace file that has no name: it is made with O_TMPFILE (or named
// for an instant and unlinked at once where the file system cannot), so
// that nothing is left behind whatever ends the process. The file is closed,
// and its space freed, once it has been read to its end. Memory: the write
// buffer while writing (a quarter of the budget, 16 KiB to 1 MiB), nothing
// after Rewind. Failures throw RunError(Workspace).
class SpillRun {
public:
    explicit SpillRun(const Workspace& workspace);
    ~SpillRun();
    SpillRun(const SpillRun&) = delete;
    SpillRun& operator=(const SpillRun&) = delete;

    void Write(const char* data, size_t size);
    // Ends writing; reading starts at the beginning.
    void Rewind();
    // Up to `size` bytes; 0 at the end.
    size_t Read(char* buffer, size_t size);
    // Exactly `size` bytes at `offset` (after Rewind), for a file read at
    // random (which Read would close at its end).
    void ReadAt(uint64_t offset, char* buffer, size_t size);
    uint64_t Size() const { return size_; }

    // The merge level of the run: 0 when spilled from memory, one more than
    // the runs it was merged from.
    unsigned level = 0;

private:
    [[noreturn]] void Fail(const char* what, int error);
    void Open();
    void Flush();
    void Close();

    const Workspace& workspace_;
    int fd_ = -1;
    std::string pending_;  // written bytes not yet in the file
    uint64_t size_ = 0;
    uint64_t readAt_ = 0;
};

// The size of a run reader's buffer in a merge of `fanIn` runs: the budget
// shared among them, 16 KiB to 256 KiB each.
size_t MergeBufferSize(const Workspace& workspace, size_t fanIn);

// Reads the records of a spill run: each record is a length (4 bytes) and
// that many bytes. The current record's bytes stay valid until Next.
class SpillRecordReader {
public:
    explicit SpillRecordReader(SpillRun& run, size_t bufferSize = size_t(256) << 10);
    // False at the end.
    bool Next();
    const char* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    bool Fill(size_t need);

    SpillRun& run_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;
    const char* data_ = nullptr;
    size_t size_ = 0;
};

// Appends one spill record (length and bytes) to `out`.
void AppendSpillRecord(const std::string& record, std::string& out);

// The start of a merge of spill runs, for the sorter's and the group table's
// cursors (each has `run`, `reader` and `order`): a cursor on each of the
// `count` runs from `first`, rewound and numbered in run order, and a heap
// ordered by `after` of those that `advance` gave a first record.
template <class Cursor, class Advance, class After>
void OpenRunCursors(std::vector<std::unique_ptr<SpillRun>>& runs, size_t first, size_t count,
                    std::vector<std::unique_ptr<Cursor>>& cursors, std::vector<Cursor*>& heap, Advance advance,
                    const After& after, size_t bufferSize) {
    cursors.clear();
    heap.clear();
    for (size_t r = first; r < first + count; ++r) {
        auto c = std::make_unique<Cursor>();
        c->run = runs[r].get();
        c->run->Rewind();
        c->reader = std::make_unique<SpillRecordReader>(*c->run, bufferSize);
        c->order = r;
        if (advance(*c)) heap.push_back(c.get());
        cursors.push_back(std::move(c));
    }
    std::make_heap(heap.begin(), heap.end(), after);
}

// After the `count` runs from `first` were merged into `merged`: it takes
// their place, so that the runs stay in the order their rows came in.
inline void ReplaceMergedRuns(std::vector<std::unique_ptr<SpillRun>>& runs, std::unique_ptr<SpillRun> merged,
                              size_t first, size_t count) {
    runs[first] = std::move(merged);
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(first + 1),
               runs.begin() + static_cast<std::ptrdiff_t>(first + count));
}

// Which runs to merge while rows still come in, so that the runs held stay
// few (at most fanIn - 1 on each level) and every row is merged about
// log(rows) / log(fanIn) times: the last `fanIn` runs when they are all of
// one level. Returns the first of them, or SIZE_MAX for none.
inline size_t RunsToMerge(const std::vector<std::unique_ptr<SpillRun>>& runs, size_t fanIn) {
    if (runs.size() < fanIn) return SIZE_MAX;
    size_t first = runs.size() - fanIn;
    unsigned level = runs.back()->level;
    for (size_t r = first; r < runs.size(); ++r)
        if (runs[r]->level != level) return SIZE_MAX;
    return first;
}

// Which runs to merge at the end, before the last merge, when more than
// `fanIn` are held: the latest (and smallest) ones, as many as bring the
// count down to `fanIn`. Returns the first of them, or SIZE_MAX for none.
inline size_t RunsToMergeLast(const std::vector<std::unique_ptr<SpillRun>>& runs, size_t fanIn, size_t* count) {
    if (runs.size() <= fanIn) return SIZE_MAX;
    *count = std::min(fanIn, runs.size() - fanIn + 1);
    return runs.size() - *count;
}

}  // namespace zelengine

#endif
