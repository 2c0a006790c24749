// The adapter kit: CSV records as RFC 4180 has them (the records of the
// SQLITE adapter): a writer of records into a text buffer and a reader that
// is fed the bytes of a stream in pieces of any size.
//
// Fields are separated by ',' and records end with CRLF (the writer; LF on
// request) or LF with an optional CR before it (the reader). A field holding
// ',', '"', CR or LF is enclosed in '"' with every '"' doubled. An empty
// field without quotes stands for a null value and "" for the empty text.
#ifndef ZEL_KIT_CSV_HPP
#define ZEL_KIT_CSV_HPP

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zelkit {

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



inline void CsvWriter::Field(std::string& out, const char* data, size_t size, bool null) {
    if (!first_) out += ',';
    first_ = false;
    if (null) return;
    bool quote = size == 0;
    for (size_t i = 0; i < size && !quote; ++i) {
        char c = data[i];
        quote = c == ',' || c == '"' || c == '\r' || c == '\n';
    }
    if (!quote) {
        out.append(data, size);
        return;
    }
    out += '"';
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '"') out += '"';
        out += data[i];
    }
    out += '"';
}

inline void CsvWriter::EndRecord(std::string& out) {
    out += crlf_ ? "\r\n" : "\n";
    first_ = true;
}

inline void CsvReader::Reset() {
    state_ = State::FieldStart;
    fields_.clear();
    field_ = CsvField();
    quoted_ = false;
    lineEmpty_ = true;
}

inline bool CsvReader::EndField() {
    field_.null = !quoted_ && field_.text.empty();
    fields_.push_back(std::move(field_));
    field_ = CsvField();
    quoted_ = false;
    return true;
}

inline bool CsvReader::EndRecord(const RecordFunction& onRecord) {
    if (lineEmpty_) {
        // An empty line is no record.
        fields_.clear();
        field_ = CsvField();
        quoted_ = false;
        return true;
    }
    EndField();
    ++records_;
    bool go = onRecord(fields_);
    fields_.clear();
    lineEmpty_ = true;
    return go;
}

inline bool CsvReader::Feed(const char* data, size_t size, const RecordFunction& onRecord, std::string* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = "record " + std::to_string(records_ + 1) + ", field " + std::to_string(fields_.size() + 1) +
                     ": " + what;
        return false;
    };
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        switch (state_) {
        case State::CarriageReturn:
            if (c == '\n') {
                state_ = State::FieldStart;
                if (!EndRecord(onRecord)) return false;
                continue;
            }
            // A CR not followed by LF is data of an unquoted field.
            if (quoted_) return fail("a character after the closing quote of a field");
            field_.text += '\r';
            state_ = State::Unquoted;
            [[fallthrough]];
        case State::Unquoted:
        case State::FieldStart:
            if (c == ',') {
                lineEmpty_ = false;
                EndField();
                state_ = State::FieldStart;
            } else if (c == '\n') {
                state_ = State::FieldStart;
                if (!EndRecord(onRecord)) return false;
            } else if (c == '\r') {
                state_ = State::CarriageReturn;
            } else if (c == '"') {
                if (state_ != State::FieldStart) return fail("a quote inside an unquoted field");
                lineEmpty_ = false;
                quoted_ = true;
                state_ = State::Quoted;
            } else {
                lineEmpty_ = false;
                field_.text += c;
                state_ = State::Unquoted;
            }
            break;
        case State::Quoted:
            if (c == '"') {
                state_ = State::QuoteInQuoted;
            } else {
                field_.text += c;
            }
            break;
        case State::QuoteInQuoted:
            if (c == '"') {
                field_.text += '"';
                state_ = State::Quoted;
            } else if (c == ',') {
                EndField();
                state_ = State::FieldStart;
            } else if (c == '\n') {
                state_ = State::FieldStart;
                if (!EndRecord(onRecord)) return false;
            } else if (c == '\r') {
                state_ = State::CarriageReturn;
            } else {
                return fail("a character after the closing quote of a field");
            }
            break;
        }
    }
    return true;
}

inline bool CsvReader::Finish(const RecordFunction& onRecord, std::string* error) {
    if (state_ == State::Quoted) {
        if (error)
            *error = "record " + std::to_string(records_ + 1) + ", field " + std::to_string(fields_.size() + 1) +
                     ": the quoted field has no closing quote";
        return false;
    }
    if (state_ == State::CarriageReturn) field_.text += '\r';
    state_ = State::FieldStart;
    return EndRecord(onRecord);
}

}  // namespace zelkit

#endif
