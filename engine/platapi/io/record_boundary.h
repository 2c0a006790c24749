// Finds where records start in a card's input without splitting fields, so
// that an input can be cut into pieces that each begin at a record.
//
// The scan reads the bytes from the input's start as the record reader
// would: a CSV field that opens with the quote runs to its closing quote,
// whatever separators and line breaks it holds, and a quote elsewhere in a
// field is text. A piece start found this way never lies inside a record,
// even where a quoted field holds line breaks. Records of a fixed length
// start at multiples of the length and need no bytes scanned; all the data
// of a `Whole` card is one record and cannot be cut.
//
// Use:
//   RecordBoundaryScan scan(layout);
//   uint64_t at = scan.Find(data + scan.Scanned() - base, avail, target, last);
//   // at: the first record start after Scanned() at or after `target`,
//   // or kNotFound when the bytes given end first.
//
// Each call's bytes start at input offset Scanned(): after a record start
// was found, Scanned() is that start; after kNotFound, it is the end of the
// bytes given, less up to a few bytes (a terminator or separator cut off
// at their end) that the next call must give again. With `last` the bytes
// given are all the input has left and nothing is held back.
#ifndef ZEL_ENGINE_PLATAPI_RECORD_BOUNDARY_H
#define ZEL_ENGINE_PLATAPI_RECORD_BOUNDARY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platapi/io/layout.h"

namespace zelengine {

class RecordBoundaryScan {
public:
    static constexpr uint64_t kNotFound = UINT64_MAX;

    explicit RecordBoundaryScan(const Layout& layout);

    // False when the input cannot be cut between records (all the data is
    // one record, or the layout has no usable terminator).
    bool CanCut() const { return canCut_; }

    // Scans `size` bytes that start at input offset Scanned(). Returns the
    // input offset of the first record start after Scanned() and at or
    // after `target` (a start may equal the input's end: the last record's
    // terminator ends the data), or kNotFound when the bytes end first.
    uint64_t Find(const char* data, size_t size, uint64_t target, bool last);

    // The input offset the next call's bytes start at.
    uint64_t Scanned() const { return scanned_; }

private:
    enum class St : uint8_t { FieldStart, Unquoted, Quoted, QuoteInQuoted };

    // Each scans p[i, n) from state st_ and returns the offset in p just past
    // the first terminator found at or after `from` (npos when none); `i` is
    // left where scanning stopped.
    size_t ScanCsvFast(const char* p, size_t n, size_t& i, size_t from);
    size_t ScanCsvBytes(const char* p, size_t n, size_t& i, size_t from, bool last);
    size_t NextQuote(const char* p, size_t n, size_t i);
    size_t ScanPlain(const char* p, size_t n, size_t& i, size_t from, bool last);

    RecordKind kind_;
    bool csv_ = false;
    bool canCut_ = false;
    bool fastCsv_ = false;  // one-byte separator and terminator
    std::string term_;
    std::string sep_;
    char quote_ = '"';
    uint64_t recordLength_ = 0;
    bool bomCheck_ = false;  // the input's start may hold a byte-order mark to pass over
    St st_ = St::FieldStart;
    // The next quote from input offset quoteFrom_ on: at quoteAt_ when
    // quoteFound_, else none before quoteAt_.
    uint64_t quoteFrom_ = 0;
    uint64_t quoteAt_ = 0;
    bool quoteFound_ = false;
    uint64_t scanned_ = 0;
};

// Cuts data[0, size), a whole input, into pieces of about `pieceBytes`
// bytes each that start at records: the offsets where pieces 2, 3, ...
// start, ascending, each below `size`. Empty when the input cannot be cut.
std::vector<uint64_t> CutAtRecords(const Layout& layout, const char* data, size_t size, uint64_t pieceBytes);

}  // namespace zelengine

#endif
