// CSV records as RFC 4180 has them, for the SQLITE adapter: a writer of
// records into a text buffer and a reader that is fed the bytes of a stream
// in pieces of any size.
//
// Fields are separated by ',' and records end with CRLF (the writer; LF on
// request) or LF with an optional CR before it (the reader). A field holding
// ',', '"', CR or LF is enclosed in '"' with every '"' doubled. An empty
// field without quotes stands for a null value and "" for the empty text.
#ifndef ZEL_ADAPTERS_SQLITE_CSV_H
#define ZEL_ADAPTERS_SQLITE_CSV_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zelsqlite {

struct CsvField {
    std::string text;
    bool null = false;  // empty and unquoted
};

class CsvWriter {
public:
    explicit CsvWriter(bool crlf = true) : crlf_(crlf) {}
    // Appends one field to `out` (a separator first unless it starts the record).
    void Field(std::string& out, const char* data, size_t size, bool null);
    void EndRecord(std::string& out);

private:
    bool crlf_;
    bool first_ = true;
};

class CsvReader {
public:
    // Called for every complete record with its fields; false stops the
    // reading (the callback has said why).
    using RecordFunction = std::function<bool(std::vector<CsvField>& fields)>;

    // Feeds the next `size` bytes. False on a syntax error (`error` says
    // where) or when the callback stopped.
    bool Feed(const char* data, size_t size, const RecordFunction& onRecord, std::string* error);
    // Ends the input: a last record without a line end is delivered.
    bool Finish(const RecordFunction& onRecord, std::string* error);
    // Records delivered so far (empty lines are skipped and not counted).
    unsigned long long Records() const { return records_; }
    // Back to the start of a record, forgetting a partial one.
    void Reset();

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, CarriageReturn };
    bool EndField();
    bool EndRecord(const RecordFunction& onRecord);

    State state_ = State::FieldStart;
    std::vector<CsvField> fields_;
    CsvField field_;
    bool quoted_ = false;
    bool lineEmpty_ = true;
    unsigned long long records_ = 0;
};

}  // namespace zelsqlite

#endif
