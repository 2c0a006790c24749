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
// in workspace files (a new file every 1 GiB, as a stream holds at most
// 4 GiB). Failures throw RunError(Workspace).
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
    uint64_t Size() const { return size_; }

private:
    void Fail(int status, const char* what);
    void Flush();

    const Workspace& workspace_;
    std::vector<ZELOBJ*> streams_;
    std::string pending_;  // written bytes not yet in a stream
    uint64_t size_ = 0;
    uint64_t inStream_ = 0;  // bytes in the last stream
    size_t reading_ = 0;     // stream being read
};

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
// first `count` runs, rewound and numbered in run order, and a heap ordered
// by `after` of those that `advance` gave a first record.
template <class Cursor, class Advance, class After>
void OpenRunCursors(std::vector<std::unique_ptr<SpillRun>>& runs, size_t count,
                    std::vector<std::unique_ptr<Cursor>>& cursors, std::vector<Cursor*>& heap, Advance advance,
                    const After& after) {
    cursors.clear();
    heap.clear();
    for (size_t r = 0; r < count; ++r) {
        auto c = std::make_unique<Cursor>();
        c->run = runs[r].get();
        c->run->Rewind();
        c->reader = std::make_unique<SpillRecordReader>(*c->run);
        c->order = r;
        if (advance(*c)) heap.push_back(c.get());
        cursors.push_back(std::move(c));
    }
    std::make_heap(heap.begin(), heap.end(), after);
}

// After the first `count` runs were merged into `merged`: it takes their
// place, before the runs not merged yet.
inline void ReplaceMergedRuns(std::vector<std::unique_ptr<SpillRun>>& runs, std::unique_ptr<SpillRun> merged,
                              size_t count) {
    std::vector<std::unique_ptr<SpillRun>> rest;
    rest.reserve(runs.size() - count + 1);
    rest.push_back(std::move(merged));
    for (size_t r = count; r < runs.size(); ++r) rest.push_back(std::move(runs[r]));
    runs.swap(rest);
}

}  // namespace zelengine

#endif
