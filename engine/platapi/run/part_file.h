// The partial results that a part of a partitioned run keeps beside its
// target for the merge: a grouped output's groups (keys and running
// aggregates), a sorted output's rows (order keys, values, tags).
//
// File: "<target>.zelpart" (the part's own target path), written to a
// temporary name and renamed when the run succeeds. It starts with a line
// "zelpart 1 <kind> <a> <b>\n" (kind "groups": a keys, b aggregates;
// "rows": a order keys, b 0, the values as many as a record holds), then records: a 4-byte length and the
// encoded values (spill.h), AggregateState::Encode for states, 8 bytes of
// tag for rows.
#ifndef ZEL_ENGINE_PLATAPI_PART_FILE_H
#define ZEL_ENGINE_PLATAPI_PART_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platapi/exec/group.h"
#include "platapi/types/value.h"

namespace zelengine {

constexpr char kPartFileSuffix[] = ".zelpart";

class PartFileWriter {
public:
    // Writes to a temporary file beside `path`; throws RunError(OutputFailed).
    PartFileWriter(std::string path, const std::string& kind, size_t a, size_t b);
    ~PartFileWriter();  // removes the temporary file unless committed
    PartFileWriter(const PartFileWriter&) = delete;
    PartFileWriter& operator=(const PartFileWriter&) = delete;

    void Group(const Value* keys, const AggregateState* states);
    void Row(const Value* keys, const Value* values, size_t count, uint64_t tag);
    // Flushes and renames the file into place; throws RunError(OutputFailed).
    void Commit();

private:
    void Open();
    void Put();

    std::string path_, temporary_;
    size_t a_, b_;
    std::string header_;
    std::FILE* file_ = nullptr;
    std::string record_;
};

class PartFileReader {
public:
    // Opens `path` and checks its first line; throws RunError(InputFailed)
    // naming the file when it is missing or not of `kind` with a, b.
    PartFileReader(const std::string& path, const std::string& kind, size_t a, size_t b);
    ~PartFileReader();
    PartFileReader(const PartFileReader&) = delete;
    PartFileReader& operator=(const PartFileReader&) = delete;

    // The next record: false at the end. Values are valid until the next call.
    bool NextGroup();
    bool NextRow();
    const Value* Keys() const { return values_.data(); }
    const Value* Values() const { return values_.data() + a_; }  // rows
    size_t ValueCount() const { return valueCount_; }
    const AggregateState* States() const { return states_.data(); }
    uint64_t Tag() const { return tag_; }

private:
    bool Read();
    [[noreturn]] void Damaged() const;

    std::string path_;
    size_t a_, b_;
    std::FILE* file_ = nullptr;
    std::string record_;
    std::vector<Value> values_;
    std::vector<AggregateState> states_;
    uint64_t tag_ = 0;
    size_t valueCount_ = 0;
};

}  // namespace zelengine

#endif
