// Splits incoming bytes into records and fields as a card's Layout says,
// burst by burst.
//
// Use:
//   RecordReader r(layout);
//   r.feed(burst, size);              // or feed(burst, size, /*last=*/true)
//   for (;;) switch (r.next()) {
//       case ReadStatus::Record:   use r.record(); break;
//       case ReadStatus::Error:    r.error() names the record; go on or stop
//       case ReadStatus::NeedData: feed the next burst (or finish()); break;
//       case ReadStatus::End:      done
//   }
//
// Fields are byte spans: into the burst itself where the record lies within
// one burst and needs no unquoting, into the reader's own buffers otherwise
// (a record that straddles bursts is carried over; a CSV field with quotes is
// unquoted). Spans stay valid until the next call of next() or feed(); a
// burst must stay valid until next() has returned NeedData for it.
//
// Records are numbered from 1 in the order read; a header record is not
// counted. Errors are results, never exceptions: a record that cannot be
// split (text after a closing quote, too few fixed-width bytes, a field
// count that differs from the header) is reported with its number and byte
// offset and reading goes on with the next record; a record beyond the size
// limit is reported once and passed over; an unterminated quote or a partial
// fixed-length record at the end of the input ends the reading.
#ifndef ZEL_ENGINE_PLATAPI_READER_H
#define ZEL_ENGINE_PLATAPI_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platapi/io/layout.h"

namespace zelengine {

struct ReaderLimits {
    size_t maxRecordBytes = size_t(256) << 20;  // a longer record is an error
};

enum class ReadStatus { Record, NeedData, End, Error };

enum class ReadErrc {
    None,
    UnterminatedQuote,  // the input ended inside a quoted field
    TextAfterQuote,     // `"abc"x`: something other than a separator after a closing quote
    RecordTooLong,      // past ReaderLimits::maxRecordBytes
    ShortRecord,        // fixed width: the record ends before a field does
    PartialRecord,      // fixed length: the input ends inside a record
    FieldCount,         // not as many fields as the header or the declarations
    MissingColumn,      // a declared field that the header does not name
    BadLayout,          // the layout itself cannot be read with (see message)
    BadDocument,        // json, xml: the record (or the document around the records) is malformed
};

struct ReadError {
    ReadErrc code = ReadErrc::None;
    uint64_t record = 0;  // the record's number (0: the header)
    uint64_t offset = 0;  // byte offset in the whole input where the fault is (a field's), or where the
                          // record starts (a fault of the whole record)
    size_t field = 0;     // 1-based field (column) number, 0 when not about one field
    bool fatal = false;   // nothing more can be read
    std::string message;  // "record 7 at byte 312: field 3: text after the closing quote"
    std::string bytes;    // the record's bytes as read (none for a record past the length limit)
};

// The view a padded record (Ragged::Pad) holds for a field it lacks: the
// field is null, not empty text.
std::string_view AbsentField();
inline bool IsAbsentField(std::string_view field) { return field.data() == AbsentField().data(); }

struct Record {
    uint64_t number = 0;
    uint64_t offset = 0;          // byte offset of the record's first byte in the whole input
    std::string_view bytes;       // the record without its terminator
    std::vector<std::string_view> fields;  // in declared order when fields are declared and a header names them
};

class RecordReader {
public:
    explicit RecordReader(const Layout& layout, ReaderLimits limits = ReaderLimits());
    virtual ~RecordReader() = default;

    // False (with error()) when the layout cannot be read with, e.g. an empty
    // separator or a fixed width layout without fields. Such a reader gives
    // Error from next().
    bool ok() const { return layoutError_.code == ReadErrc::None; }

    // The next burst; `last` says no more data follows (as finish()).
    // A reader of documents (json, xml) overrides the three below and hands
    // out its records through record_, error_ and number_.
    virtual void feed(const char* data, size_t size, bool last = false);
    virtual void finish();

    virtual ReadStatus next();
    const Record& record() const { return record_; }
    const ReadError& error() const { return error_; }

    // The names in the header record, once it was read.
    const std::vector<std::string>& headerNames() const { return header_; }
    bool headerRead() const { return headerDone_; }
    // Column (0-based) of each declared field, once the header was read.
    const std::vector<size_t>& columnOfField() const { return columnOf_; }

    // Whether the record last given lies, bytes and fields, in the burst
    // last fed (and stays valid while that does), not in the reader's own
    // buffers (a record carried over from an earlier burst, a CSV field with
    // quotes taken off).
    bool recordInBurst() const {
        const char* p = record_.bytes.data();
        return !unquotedUsed_ && buf_ && p >= buf_ && p + record_.bytes.size() <= buf_ + size_;
    }

    uint64_t recordsRead() const { return number_; }
    uint64_t bytesConsumed() const { return base_ + pos_; }

protected:
    ReadError layoutError_;
    Record record_;
    ReadError error_;
    uint64_t number_ = 0;

private:
    enum class Cs : uint8_t { FieldStart, Unquoted, Quoted, QuoteInQuoted };
    struct Scan {
        Cs state = Cs::FieldStart;
        size_t pos = 0;        // where scanning goes on, in the carry buffer
        bool comment = false;  // a comment record: its quotes are text
    };
    bool isComment(const char* p, size_t size) const;
    void trimColumns();

    // Where the record that starts at p (n bytes available) ends: the offset
    // of its terminator, or npos. Resumes with `scan`.
    size_t findEnd(const char* p, size_t n, Scan& scan, size_t& termLen) const;
    size_t findEndQuoted(const char* p, size_t n, Scan& scan, size_t& termLen) const;
    bool matchesAt(const char* p, size_t n, size_t i, const std::string& s) const;
    ReadStatus emit(const char* p, size_t size, uint64_t offset);
    ReadStatus finish(const char* p, size_t size, uint64_t offset, bool split);
    bool fastLine(const char* p, size_t avail, size_t& end);
    bool split(const char* p, size_t size);
    bool splitCsv(const char* p, size_t size);
    bool splitFixed(const char* p, size_t size);
    void splitSeparator(const char* p, size_t size);
    ReadStatus fail(ReadErrc code, uint64_t offset, size_t field, const std::string& what, bool fatal = false,
                    std::string_view bytes = std::string_view());
    ReadStatus takeHeader();
    ReadStatus fromCarry();
    bool passByteOrderMark(ReadStatus& status);
    ReadStatus tooLong();
    bool pastLimit(size_t n) const;
    void startCarry(const char* p, size_t n, uint64_t offset);

    Layout layout_;
    ReaderLimits limits_;
    bool csv_ = false;
    bool fast_ = false;
    bool stop_[256] = {};  // bytes that may end an unquoted field: the separator's and terminator's first  // lines of fields at a one-byte separator: the one-pass scan applies
    char sep0_ = ',';
    char term0_ = '\n';  // last byte of the record terminator
    size_t backoff_ = 0; // bytes to rescan when a scan resumes (longest separator or terminator - 1)
    size_t expectFields_ = 0;  // 0: any number

    // The current burst.
    const char* buf_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    uint64_t base_ = 0;  // input offset of buf_[0]
    bool last_ = false;
    bool ended_ = false;

    // A record that straddles bursts.
    std::string carry_;
    uint64_t carryOffset_ = 0;
    Scan carryScan_;
    bool carrying_ = false;
    bool skipping_ = false;      // passing over a record past the limit
    bool pendingError_ = false;  // a limit error found while starting to carry, not yet handed out
    bool unquotedUsed_ = false;  // the record being finished has fields in unquoted_
    bool bomCheck_ = false;      // a csv input that may still start with a byte-order mark
    std::string bomHeld_;        // the mark's bytes seen so far (bursts may split it)

    std::string unquoted_;  // unquoted CSV fields of the current record
    std::vector<std::string_view> columns_;
    bool headerDone_ = false;
    std::vector<std::string> header_;
    std::vector<size_t> columnOf_;
};

}  // namespace zelengine

#endif
