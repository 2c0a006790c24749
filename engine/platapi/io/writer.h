// Writes records as a card's Layout says into a byte buffer that the engine
// hands on in bursts.
//
//   RecordWriter w(layout);          // check w.ok() / RecordWriter::validate()
//   w.begin();                       // header line, "[" or the XML root
//   w.write(values, count);          // one record, values in declared field order
//   if (w.buffer().size() >= burst) { hand on w.buffer(); w.buffer().clear(); }
//   w.end();                         // "]" or the closing root
//
// Formats:
// - Records: CSV (quoted when a value holds the separator, the quote, a line
//   break or the record delimiter; quotes doubled), separated fields (a value
//   holding the separator or delimiter is refused), fixed width (numbers
//   right-aligned, everything else left-aligned, filled with `pad`; a value
//   wider than its field is refused, never cut), one field per record.
//   Records end with `lineEnd` (Lines), the delimiter (Delimited) or nothing
//   (FixedLength, which fills each record to its length).
// - JSON: an array of objects named by the fields; numbers and booleans as
//   JSON numbers and literals, null as null, text escaped, dates as ISO
//   strings, binary as a hexadecimal string.
// - XML: a declaration, the root element, one element per record with one
//   element per field; text escaped; field, record and root names must be
//   XML names.
// Text must be valid UTF-8 for JSON and XML. A record that cannot be written
// leaves the buffer as it was before it (nothing half-written).
#ifndef ZEL_ENGINE_PLATAPI_WRITER_H
#define ZEL_ENGINE_PLATAPI_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platapi/io/layout.h"
#include "platapi/types/value.h"

namespace zelengine {

struct WriteError {
    uint64_t record = 0;  // 1-based number of the record being written
    size_t field = 0;     // 1-based field, 0 when not about one field
    std::string message;  // "record 4: field 'name': 23 bytes do not fit its width of 20"
    std::string reason;   // the same without the record and field: "23 bytes do not fit its width of 20"
};

class RecordWriter {
public:
    explicit RecordWriter(const Layout& layout);

    // Whether a layout can be written (XML names, fixed widths that fit the
    // record length, a separator, ...), with the reason. For the compiler.
    static bool validate(const Layout& layout, std::string* error);
    bool ok() const { return layoutOk_; }

    // Starts the document; write() calls it when it was not called.
    void begin();
    // One record. False with error() when a value cannot be written; the
    // buffer then holds what it held before the call.
    bool write(const Value* values, size_t count);
    bool write(const std::vector<Value>& values) { return write(values.data(), values.size()); }
    // Ends the document (begin() first if nothing was written).
    void end();

    std::string& buffer() { return out_; }
    const WriteError& error() const { return error_; }
    uint64_t recordsWritten() const { return records_; }
    // Undoes the records written since an earlier point: the buffer goes back
    // to `size` bytes and the record count to `records`, both taken at that
    // point (after begin()). The engine undoes a record that another output
    // refused, or a burst that failed.
    void rewind(size_t size, uint64_t records) {
        out_.resize(size);
        records_ = records;
    }

private:
    bool fail(size_t field, const std::string& what);
    bool writeDelimited(const Value* values, size_t count);
    bool writeFixed(const Value* values, size_t count);
    bool writeJson(const Value* values, size_t count);
    bool writeXml(const Value* values, size_t count);
    const std::string& fieldName(size_t k) const;
    const std::string& terminator() const;
    void appendCsvField(std::string_view text);

    Layout layout_;
    bool layoutOk_ = true;
    std::string layoutError_;
    bool begun_ = false, ended_ = false;
    std::string out_;
    std::string scratch_;
    WriteError error_;
    uint64_t records_ = 0;
    size_t fixedLength_ = 0;
    std::string rootName_, recordName_;
};

}  // namespace zelengine

#endif
