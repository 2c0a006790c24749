// Writes records as a card's Layout says into a byte buffer that the engine
// hands on in bursts: the writer of the layout's format (format.h), with the
// buffer at hand.
//
//   RecordWriter w(layout);          // check w.ok() / RecordWriter::validate()
//   w.begin();                       // header line, "[" or the XML root
//   w.write(values, count);          // one record, values in declared field order
//   if (w.buffer().size() >= burst) { hand on w.buffer(); w.buffer().clear(); }
//   w.end();                         // "]" or the closing root
//
// What each format writes is said in its file (io/format_*.cpp): CSV quotes
// a value that holds the separator, the quote, a line break or the record
// delimiter; delimited refuses a value that holds the separator; fixed
// width refuses a value wider than its field, never cuts it; JSON and XML
// need valid UTF-8 text. A record that cannot be written leaves the buffer
// as it was before it (nothing half-written).
#ifndef ZEL_ENGINE_PLATAPI_WRITER_H
#define ZEL_ENGINE_PLATAPI_WRITER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platapi/io/format.h"
#include "platapi/io/format_writer.h"
#include "platapi/io/layout.h"
#include "platapi/types/value.h"

namespace zelengine {

class RecordWriter {
public:
    explicit RecordWriter(const Layout& layout);

    // Whether a layout can be written (XML names, fixed widths that fit the
    // record length, a separator, ...), with the reason.
    static bool validate(const Layout& layout, std::string* error) { return FormatOf(layout).validate(layout, error); }
    bool ok() const { return writer_->Ok(); }

    // Starts the document; write() calls it when it was not called.
    void begin() { writer_->Begin(); }
    // One record. False with error() when a value cannot be written; the
    // buffer then holds what it held before the call.
    bool write(const Value* values, size_t count) { return writer_->Write(values, count); }
    bool write(const std::vector<Value>& values) { return write(values.data(), values.size()); }
    // `count` records of `width` values; how many were written (see FormatWriter).
    size_t writeBatch(const Value* values, size_t width, size_t count) {
        return writer_->WriteBatch(values, width, count);
    }
    // Ends the document (begin() first if nothing was written).
    void end() { writer_->End(); }

    std::string& buffer() { return *buffer_; }
    const WriteError& error() const { return writer_->Error(); }
    uint64_t recordsWritten() const { return writer_->RecordsWritten(); }
    // Undoes the records written since an earlier point: the buffer goes back
    // to `size` bytes and the record count to `records`, both taken at that
    // point (after begin()). The engine undoes a record that another output
    // refused, or a burst that failed.
    void rewind(size_t size, uint64_t records) { writer_->Rewind(WriterMark{size, records}); }

private:
    std::unique_ptr<FormatWriter> writer_;
    std::string* buffer_;
};

}  // namespace zelengine

#endif
