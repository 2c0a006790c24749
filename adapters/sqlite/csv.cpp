/*
 * Turns fields into CSV text and, byte by byte, CSV text back into records. The writer appends to
 * the caller's buffer and remembers only whether a record has begun, so the caller must close each
 * record with EndRecord. The reader is a state machine whose state, partial field and finished
 * fields outlive a Feed, so the input may be cut at any byte. Each record goes to the callback as
 * soon as it ends, and Finish, called after the last Feed, delivers one that has no line end.
 */
#include "csv.h"

namespace zelsqlite {

void CsvWriter::Field(std::string& out, const char* data, size_t size, bool null) {
    if (!first_) out += ',';
    first_ = false;
    if (null) return;
    // Empty text has to be quoted because nothing between two separators means null: the fields
    // null, empty text and a"b come out as ,"","a""b".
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

void CsvWriter::EndRecord(std::string& out) {
    out += crlf_ ? "\r\n" : "\n";
    first_ = true;
}

// Leaves records_ alone, so record numbers go on counting after a reset; a fresh CsvReader starts
// them at 1 again.
void CsvReader::Reset() {
    state_ = State::FieldStart;
    fields_.clear();
    field_ = CsvField();
    quoted_ = false;
    lineEmpty_ = true;
}

bool CsvReader::EndField() {
    // Must run before quoted_ is cleared, as the quotes are all that tells empty text from null.
    field_.null = !quoted_ && field_.text.empty();
    fields_.push_back(std::move(field_));
    field_ = CsvField();
    quoted_ = false;
    return true;
}

bool CsvReader::EndRecord(const RecordFunction& onRecord) {
    if (lineEmpty_) {
        // An empty line is no record.
        fields_.clear();
        field_ = CsvField();
        quoted_ = false;
        return true;
    }
    EndField();
    // Counted before the callback runs, so Records() is the 1-based number of the record the
    // callback is looking at. Feed's messages add 1 because their record is not counted yet.
    ++records_;
    // The callback gets the reader's own vector, which is cleared right after; it must copy or
    // move out what it wants to keep.
    bool go = onRecord(fields_);
    fields_.clear();
    lineEmpty_ = true;
    return go;
}

bool CsvReader::Feed(const char* data, size_t size, const RecordFunction& onRecord, std::string* error) {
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
                // The CR may be the last byte of this piece, so the decision whether it belongs to
                // a line end waits for the next byte.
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
                // This quote either closes the field or is the first of a doubled pair; the next
                // byte tells. For "a""b" the second quote of the pair adds one quote to the text
                // and returns to Quoted.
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

bool CsvReader::Finish(const RecordFunction& onRecord, std::string* error) {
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

}  // namespace zelsqlite
