// Records between the engine's CSV and PostgreSQL's text forms, for the
// POSTGRES adapter.
//
// The engine writes and reads CSV as RFC 4180 has it, which is also what
// COPY's csv format speaks: an empty unquoted field is a null value and ""
// the empty text, both ways. What differs is the text of a few types, which
// these helpers turn into the engine's canonical text (reading) and back
// (writing).
#ifndef ZEL_ADAPTERS_POSTGRES_PG_RECORDS_H
#define ZEL_ADAPTERS_POSTGRES_PG_RECORDS_H

#include <cstddef>
#include <string>

namespace zelpg {

// Type oids of the types whose text the adapter changes.
constexpr unsigned kOidBool = 16;
constexpr unsigned kOidBytea = 17;
constexpr unsigned kOidTimestamp = 1114;
constexpr unsigned kOidTimestampTz = 1184;

// The engine's canonical text of a value that the server wrote as `text`
// for a column of type `oid` (in a session with ISO dates in UTC and hex
// bytea): booleans `true`/`false`, date-times with a `T`, bytea as
// upper-case hex digits. Other types keep their text.
std::string EngineText(unsigned oid, const char* text, size_t size);

// The SQL expression that gives column `quotedName` of type `oid` in the
// engine's canonical text, for a COPY of a whole table (the column itself
// when its text needs no change).
std::string EngineTextExpression(unsigned oid, const std::string& quotedName);

// Finds where CSV records end (a line feed outside quotes) in bytes fed in
// pieces of any size.
class RecordScanner {
public:
    // The offset just past the first record end in data[0, size), or
    // `size + 1` when the record goes on past the piece.
    size_t Next(const char* data, size_t size);
    // Whether the bytes so far end inside a quoted field.
    bool Quoted() const { return quoted_; }
    void Reset() { quoted_ = false; }

private:
    bool quoted_ = false;
};

}  // namespace zelpg

#endif
