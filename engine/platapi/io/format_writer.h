// What every output format's writer does, whatever it writes to: it begins
// the output, takes records in batches, can be marked and rewound to a mark
// (the run undoes a record that another output refused, or a burst that
// failed), and ends the output.
//
//   std::unique_ptr<FormatWriter> w = FormatOf(layout).makeWriter(layout);
//   w->Begin();                         // header line, "[" or the XML root
//   WriterMark m = w->Mark();
//   size_t n = w->WriteBatch(values, width, count);  // n < count: record n refused, Error() says why
//   w->Rewind(m);                       // undoes what was written since m
//   w->End();                           // "]" or the closing root
//
// Formats that write bytes (every format today) hand them out through
// Bytes(): the buffer the run passes on to the card's adapter in bursts and
// empties. A record that cannot be written leaves the output as it was
// before it (nothing half-written).
#ifndef ZEL_ENGINE_PLATAPI_FORMAT_WRITER_H
#define ZEL_ENGINE_PLATAPI_FORMAT_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platapi/io/layout.h"
#include "platapi/types/value.h"

namespace zelengine {

struct WriteError {
    uint64_t record = 0;  // 1-based number of the record being written
    size_t field = 0;     // 1-based field, 0 when not about one field
    std::string message;  // "record 4: field 'name': 23 bytes do not fit its width of 20"
    std::string reason;   // the same without the record and field: "23 bytes do not fit its width of 20"
};

// A point in a writer's output: where it stood and how many records it had
// written. Taken after Begin(); only the writer that gave it reads it.
struct WriterMark {
    uint64_t position = 0;
    uint64_t records = 0;
};

class FormatWriter {
public:
    virtual ~FormatWriter() = default;

    // False (with Error()) when the layout cannot be written; such a writer
    // refuses every record.
    virtual bool Ok() const = 0;
    // Starts the output; WriteBatch() calls it when it was not called.
    virtual void Begin() = 0;
    // Writes `count` records of `width` values each (`values` holds them one
    // after another, in declared field order). Answers how many were written:
    // fewer than `count` when record [answer] was refused (Error() says why;
    // it left nothing behind, and the records after it were not written).
    virtual size_t WriteBatch(const Value* values, size_t width, size_t count) = 0;
    virtual WriterMark Mark() const = 0;
    virtual void Rewind(const WriterMark& mark) = 0;
    // Ends the output (Begin() first if nothing was written).
    virtual void End() = 0;

    virtual const WriteError& Error() const = 0;
    virtual uint64_t RecordsWritten() const = 0;
    // The bytes written and not yet handed on; null for a writer that does
    // not write bytes.
    virtual std::string* Bytes() = 0;

    bool Write(const Value* values, size_t count) { return WriteBatch(values, count, 1) == 1; }
};

// The common part of the writers of bytes: the buffer, the record count, the
// marks, messages and the text of a value. A format's writer adds how one
// record (and the document around them) is written.
class ByteWriter : public FormatWriter {
public:
    // `error` is empty when the layout can be written, else the reason.
    ByteWriter(const Layout& layout, std::string error);

    bool Ok() const override { return layoutOk_; }
    void Begin() override;
    size_t WriteBatch(const Value* values, size_t width, size_t count) override;
    WriterMark Mark() const override { return WriterMark{out_.size(), records_}; }
    void Rewind(const WriterMark& mark) override {
        out_.resize(static_cast<size_t>(mark.position));
        records_ = mark.records;
    }
    void End() override;
    const WriteError& Error() const override { return error_; }
    uint64_t RecordsWritten() const override { return records_; }
    std::string* Bytes() override { return &out_; }

protected:
    // Appends what comes before the first record and after the last.
    virtual void BeginDocument() {}
    // With `header` and declared fields: their names as the first record,
    // written as values are (for the formats of records with a header line).
    void WriteHeaderRecord() {
        if (!layout_.header || layout_.fields.empty()) return;
        std::vector<Value> names;
        for (const FieldDecl& f : layout_.fields) names.push_back(Value::view(f.name));
        WriteRecord(names.data(), names.size());
    }
    virtual void EndDocument() {}
    // Appends one record; false (after Fail()) when it cannot be written,
    // and the caller takes back what it appended.
    virtual bool WriteRecord(const Value* values, size_t count) = 0;

    bool Fail(size_t field, const std::string& what);
    // The bytes of a value as written: text and binary as they are, the
    // others in their canonical text (in a scratch buffer, valid until the
    // next call).
    std::string_view TextOf(const Value& v);
    const std::string& FieldName(size_t k) const;
    // Checks of a field written as it stands: no line break in a record of
    // lines, no record delimiter. False after Fail().
    bool CheckPlain(size_t k, std::string_view text) {
        if (layout_.record == RecordKind::Lines && text.find('\n') != std::string_view::npos)
            return Fail(k + 1, "the value holds a line break");
        if (!terminator_.empty() && text.find(terminator_) != std::string_view::npos)
            return Fail(k + 1, "the value holds the record delimiter");
        return true;
    }
    // What ends a record: the line end, the record delimiter or nothing.
    const std::string& Terminator() const { return terminator_; }

    Layout layout_;
    std::string out_;
    uint64_t records_ = 0;

private:
    bool layoutOk_ = true;
    bool begun_ = false, ended_ = false;
    std::string terminator_;
    std::string scratch_;
    WriteError error_;
};

// Checks shared by the formats of records (lines, whole, csv, delimited,
// fixed): a record delimiter, a separator, fixed-width fields that fit and
// do not overlap. Empty when the layout can be written, else the reason.
std::string CheckRecordLayout(const Layout& layout);

// Whether `s` is valid UTF-8; false with the offset of the first bad byte.
bool IsValidUtf8(std::string_view s, size_t& badAt);

}  // namespace zelengine

#endif
