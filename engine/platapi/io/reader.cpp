/*
 * Cuts a byte stream that arrives in bursts into records, and each record into fields, copying
 * bytes only where a record straddles bursts or a field is quoted. next() drives the work: it
 * takes a record straight from the burst through fastLine() or findEnd(), or lets startCarry()
 * keep the unfinished tail in carry_ for fromCarry() to complete from later bursts. The paths meet
 * in finish(), which passes over empty and comment records, numbers and splits the others and
 * fills record_. The caller feeds more data at NeedData and marks the end with `last` or finish().
 * Fields are views into the burst, carry_ or unquoted_, so they must be used before the next call.
 */
#include "platapi/io/reader.h"

#include "common/counted.h"
#include "platapi/types/utf8.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platapi/io/header_columns.h"

namespace zelengine {

namespace {

// Besides "not found", this value in carryScan_.pos marks a carried record as done, which tells
// next() to drop it.
constexpr size_t npos = std::string_view::npos;

// The reference points into `l` or at a static string, so it costs no copy per record. Records of
// a fixed length and whole inputs get the empty string, which findEnd() takes as "no terminator to
// look for".
const std::string& terminatorOf(const Layout& l) {
    static const std::string kNewline = "\n", kNone;
    switch (l.record) {
        case RecordKind::Lines: return kNewline;
        case RecordKind::Delimited: return l.delimiter;
        default: return kNone;
    }
}

// Record 0 stands for the header, since numbering starts at 1 with the first record after it.
// Field 0 means the error concerns the whole record, and no field is named.
std::string describe(uint64_t record, uint64_t offset, size_t field, const std::string& what) {
    std::string m = record ? "record " + std::to_string(record) : std::string("the header");
    m += " at byte " + std::to_string(offset);
    if (field) m += ": field " + std::to_string(field);
    m += ": " + what;
    return m;
}

// Gives an absent field an address of its own. A field padded onto a short record and one that is
// empty in the input both have length 0, and only the data pointer tells them apart.
const char kAbsent[1] = {0};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view AbsentField() { return std::string_view(kAbsent, 0); }

// Checks the layout once and derives what the scanning loops need. A bad layout does not throw:
// the reason is kept in layoutError_, and next() returns Error for as long as ok() is false.
RecordReader::RecordReader(const Layout& layout, ReaderLimits limits) : layout_(layout), limits_(limits) {
    auto bad = [&](const std::string& why) {
        if (layoutError_.code != ReadErrc::None) return;  // the first reason is the one to tell
        layoutError_.code = ReadErrc::BadLayout;
        layoutError_.fatal = true;
        layoutError_.message = why;
    };
    const std::string& term = terminatorOf(layout_);
    bool splitsBySeparator = layout_.split == FieldSplit::Separator || layout_.split == FieldSplit::Csv;
    csv_ = layout_.split == FieldSplit::Csv;
    if (layout_.record == RecordKind::Delimited && layout_.delimiter.empty()) bad("the record delimiter is empty");
    if (layout_.record == RecordKind::FixedLength && layout_.recordLength == 0) bad("the record length is 0");
    if (splitsBySeparator && layout_.separator.empty()) bad("the field separator is empty");
    if (layout_.split == FieldSplit::FixedWidth && layout_.fields.empty()) bad("fixed width fields need declarations");
    // If one held the other, say separator ";" and delimiter ";;", the same bytes could end a
    // field or a record, and the scan could not tell which.
    if (splitsBySeparator && !term.empty() &&
        (term.find(layout_.separator) != std::string::npos || layout_.separator.find(term) != std::string::npos))
        bad("the field separator and the record delimiter overlap");
    if (csv_ && (layout_.separator.find(layout_.quote) != std::string::npos || term.find(layout_.quote) != std::string::npos))
        bad("the quote character is part of the separator or the delimiter");
    if (!layout_.separator.empty()) sep0_ = layout_.separator[0];
    // The last byte of the terminator, not the first: fromCarry() copies up to and including it,
    // so that a complete terminator lies at the end of what was copied.
    if (!term.empty()) term0_ = term.back();
    size_t longest = term.size() > layout_.separator.size() ? term.size() : layout_.separator.size();
    // How many bytes at the end of a burst may be the start of a terminator or separator cut in
    // two. With delimiter "\r\n" and separator "," the longest is 2, so 1 byte is looked at again.
    backoff_ = longest ? longest - 1 : 0;
    if (!splitsBySeparator) layout_.header = false;
    // Without a header the declarations fix the number of fields per record. With one,
    // takeHeader() sets it from the header's own width; 0 leaves the count unchecked.
    if (splitsBySeparator && !layout_.header && !layout_.fields.empty()) expectFields_ = layout_.fields.size();
    if (layout_.split == FieldSplit::FixedWidth)
        for (size_t k = 0; k < layout_.fields.size(); ++k)
            if (layout_.fields[k].width == 0) bad("fixed width field '" + layout_.fields[k].name + "' has width 0");
    // Only first bytes are marked: findEndQuoted() runs over all other bytes of unquoted text and
    // compares the full separator or terminator where it stops. The quote is not marked because
    // inside unquoted text it is plain text.
    if (!layout_.separator.empty()) stop_[static_cast<unsigned char>(layout_.separator[0])] = true;
    if (!term.empty()) stop_[static_cast<unsigned char>(term[0])] = true;
    // fastLine() compares single bytes, so it needs a separator of one byte and records that end
    // at a line feed.
    fast_ = splitsBySeparator && layout_.separator.size() == 1 && layout_.record == RecordKind::Lines;
    if (!ok()) error_ = layoutError_;
    // Records of a fixed length or of all the data count bytes from the
    // start: only csv records that end at a delimiter pass over a mark.
    bomCheck_ = csv_ && (layout_.record == RecordKind::Lines || layout_.record == RecordKind::Delimited);
}

// Adding the size of the previous burst keeps base_ the stream offset of buf_[0], from which
// record and error offsets are made. Bytes of the previous burst that were not read yet are
// dropped, so feed only after next() returned NeedData. Only the pointer is kept: the caller's
// buffer must stay in place while the burst is read.
void RecordReader::feed(const char* data, size_t size, bool last) {
    base_ += size_;
    buf_ = data;
    size_ = size;
    pos_ = 0;
    last_ = last;
}

// Marks the end of the input when the last feed() did not. Unread bytes of the current burst stay
// readable; with none left, an empty last burst takes its place, so that a carried record can
// still be completed.
void RecordReader::finish() {
    if (pos_ >= size_) feed(nullptr, 0, true);
    else last_ = true;
}

// Fills error_ and returns Error, so that callers can report and leave in one statement. The bytes
// are copied, so they outlive the burst. A fatal error sets ended_, and the following next()
// returns End; after any other error, reading goes on with the next record.
ReadStatus RecordReader::fail(ReadErrc code, uint64_t offset, size_t field, const std::string& what, bool fatal,
                              std::string_view bytes) {
    error_.code = code;
    error_.bytes.assign(bytes.data(), bytes.size());
    error_.record = code == ReadErrc::MissingColumn ? 0 : number_;
    error_.offset = offset;
    error_.field = field;
    error_.fatal = fatal;
    error_.message = describe(error_.record, offset, field, what);
    if (fatal) ended_ = true;
    return ReadStatus::Error;
}

// Needs i <= n: the subtraction is unsigned and would wrap to a huge count otherwise.
bool RecordReader::matchesAt(const char* p, size_t n, size_t i, const std::string& s) const {
    return n - i >= s.size() && std::memcmp(p + i, s.data(), s.size()) == 0;
}

// Byte by byte, for records with quotes and for records that straddle bursts.
size_t RecordReader::findEndQuoted(const char* p, size_t n, Scan& scan, size_t& termLen) const {
    const std::string& term = terminatorOf(layout_);
    const std::string& sep = layout_.separator;
    const char quote = layout_.quote;
    size_t i = scan.pos;
    Cs st = scan.state;
    if (i == 0 && !layout_.commentPrefix.empty()) {
        const std::string& prefix = layout_.commentPrefix;
        // scan.pos stays 0 here, so the next call tests the prefix again with more bytes.
        if (n < prefix.size() && std::memcmp(p, prefix.data(), n) == 0) return npos;  // cannot tell yet
        scan.comment = matchesAt(p, n, 0, prefix);
    }
    if (scan.comment) {
        // A comment ends at the terminator, whatever quotes it holds.
        std::string_view v(p, n);
        size_t t = v.find(term, i);
        if (t != npos) {
            termLen = term.size();
            scan.pos = t;
            return t;
        }
        // Stops short of the end by backoff_ bytes, so that a terminator cut by the burst is found
        // next time, but does not go back before the place this scan began.
        scan.pos = n > backoff_ ? (n - backoff_ > i ? n - backoff_ : i) : i;
        return npos;
    }
    while (i < n) {
        char c = p[i];
        if (st == Cs::Quoted) {
            // Jump to the next quote.
            const void* q = std::memchr(p + i, quote, n - i);
            if (!q) {
                i = n;
                break;
            }
            i = static_cast<const char*>(q) - p + 1;
            // Whether this quote closes the field or is the first of a doubled pair depends on the
            // byte after it. Keeping that question as a state lets the pair be split between two
            // bursts.
            st = Cs::QuoteInQuoted;
            continue;
        }
        if (st == Cs::QuoteInQuoted && c == quote) {
            st = Cs::Quoted;  // a doubled quote
            ++i;
            continue;
        }
        // Blanks before an opening quote leave the state at FieldStart when trimming; otherwise
        // the quote after them would count as text.
        if (st == Cs::FieldStart && layout_.trim && IsBlank(c)) {
            ++i;
            continue;
        }
        if (st == Cs::Unquoted && !stop_[static_cast<unsigned char>(c)]) {
            // Field text: run to the next byte that may end the field or the record.
            do ++i;
            while (i < n && !stop_[static_cast<unsigned char>(p[i])]);
            continue;
        }
        // Outside quotes: a terminator, a separator, or field text.
        if (!term.empty() && c == term[0]) {
            // Leaving the loop with `i` on the first byte of a possible terminator makes the
            // resumed scan test it again when the rest has arrived.
            if (n - i < term.size()) break;  // cannot tell yet
            if (std::memcmp(p + i, term.data(), term.size()) == 0) {
                scan.pos = i;
                scan.state = st;
                termLen = term.size();
                return i;
            }
        }
        if (csv_ || layout_.split == FieldSplit::Separator) {
            if (c == sep[0]) {
                if (n - i < sep.size()) break;
                if (std::memcmp(p + i, sep.data(), sep.size()) == 0) {
                    st = Cs::FieldStart;
                    i += sep.size();
                    continue;
                }
            }
        }
        // A quote opens a quoted field only at the start of a field, as in splitCsv(). In ab"c it
        // is text, and a line break after it still ends the record. The two methods must agree on
        // this, or records would be cut at places the splitter does not expect.
        if (csv_ && st == Cs::FieldStart && c == quote) st = Cs::Quoted;
        else st = Cs::Unquoted;
        ++i;
    }
    scan.pos = i;
    scan.state = st;
    return npos;
}

// Returns the offset of the terminator and its length in termLen, or npos with `scan` advanced.
// Kinds of record without a terminator get npos.
size_t RecordReader::findEnd(const char* p, size_t n, Scan& scan, size_t& termLen) const {
    const std::string& term = terminatorOf(layout_);
    if (term.empty()) return npos;
    // The first terminator ends the record if no quote stands before it, since only a quoted field
    // can hide one. With a quote, or without a terminator, the scan byte by byte decides and
    // records its state.
    if (csv_) {
        // Fast path: the next terminator, if no quote comes before it.
        if (scan.pos == 0 && scan.state == Cs::FieldStart) {
            size_t t = npos;
            if (term.size() == 1) {
                const void* q = std::memchr(p, term0_, n);
                if (q) t = static_cast<const char*>(q) - p;
            } else {
                std::string_view v(p, n);
                t = v.find(term);
            }
            if (t != npos && !std::memchr(p, layout_.quote, t)) {
                termLen = term.size();
                return t;
            }
        }
        return findEndQuoted(p, n, scan, termLen);
    }
    termLen = term.size();
    if (term.size() == 1) {
        const void* q = std::memchr(p + scan.pos, term0_, n - scan.pos);
        if (q) return static_cast<const char*>(q) - p;
        scan.pos = n;
        return npos;
    }
    std::string_view v(p, n);
    size_t t = v.find(term, scan.pos);
    if (t != npos) return t;
    // With a terminator of two bytes and 10 bytes seen, the next search starts at 9, so that a
    // terminator in bytes 9 and 10 is still found.
    scan.pos = n > backoff_ ? (n - backoff_ > scan.pos ? n - backoff_ : scan.pos) : scan.pos;
    return npos;
}

// Hands out one field more than there are separators: "a,,b" gives "a", "" and "b", "a," ends with
// an empty field, and an empty record has one empty field.
void RecordReader::splitSeparator(const char* p, size_t size) {
    columns_.clear();
    const std::string& sep = layout_.separator;
    const char* end = p + size;
    const char* f = p;
    if (sep.size() == 1) {
        for (;;) {
            const char* s = static_cast<const char*>(std::memchr(f, sep0_, size_t(end - f)));
            if (!s) break;
            columns_.emplace_back(f, size_t(s - f));
            f = s + 1;
        }
    } else {
        std::string_view v(p, size);
        size_t from = 0, s;
        while ((s = v.find(sep, from)) != npos) {
            columns_.emplace_back(p + from, s - from);
            from = s + sep.size();
        }
        f = p + from;
    }
    columns_.emplace_back(f, size_t(end - f));
}

bool RecordReader::isComment(const char* p, size_t size) const {
    const std::string& prefix = layout_.commentPrefix;
    return !prefix.empty() && size >= prefix.size() && std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

void RecordReader::trimColumns() {
    for (std::string_view& c : columns_) {
        while (!c.empty() && IsBlank(c.front())) c.remove_prefix(1);
        while (!c.empty() && IsBlank(c.back())) c.remove_suffix(1);
    }
}

// Unquoted fields are views of the record itself; quoted ones are rebuilt in unquoted_ without
// their outer quotes and with doubled quotes made single. False means that fail() has already
// filled error_.
bool RecordReader::splitCsv(const char* p, size_t size) {
    if (!std::memchr(p, layout_.quote, size)) {
        splitSeparator(p, size);
        if (layout_.trim) trimColumns();
        return true;
    }
    columns_.clear();
    unquoted_.clear();
    unquotedUsed_ = true;
    // Were the string to grow while fields are appended, it could move and leave the earlier views
    // dangling. Each byte written stands for at least one byte read, so `size` is enough.
    unquoted_.reserve(size);  // unquoted text is never longer: the views below stay put
    const std::string& sep = layout_.separator;
    const char quote = layout_.quote;
    size_t i = 0;
    for (;;) {
        size_t field = columns_.size() + 1;
        size_t fieldStart = i;
        if (layout_.trim)
            while (i < size && IsBlank(p[i])) ++i;
        if (i < size && p[i] == quote) {
            size_t start = unquoted_.size();
            ++i;
            for (;;) {
                const void* q = std::memchr(p + i, quote, size - i);
                if (!q) {
                    fail(ReadErrc::UnterminatedQuote, record_.offset + i, field, "a quoted field is not closed", false,
                         std::string_view(p, size));
                    return false;
                }
                size_t k = static_cast<const char*>(q) - p;
                unquoted_.append(p + i, k - i);
                i = k + 1;
                if (i < size && p[i] == quote) {
                    unquoted_.push_back(quote);
                    ++i;
                    continue;
                }
                break;
            }
            const size_t closedAt = i;  // just past the closing quote
            if (layout_.trim)
                while (i < size && IsBlank(p[i])) ++i;
            // For "ab"c,d the quoted part gives ab; the quote and the text c are then added, so
            // the field is ab"c and `i` lands on the comma. Without lenientQuotes the same record
            // fails with TextAfterQuote.
            if (i < size && !matchesAt(p, size, i, sep) && layout_.lenientQuotes) {
                // Text after the closing quote: the quote was a stray one,
                // taken as text with what follows it up to the separator.
                std::string_view rest(p + closedAt, size - closedAt);
                size_t s = sep.size() == 1 ? rest.find(sep0_) : rest.find(sep);
                std::string_view text = s == npos ? rest : rest.substr(0, s);
                if (layout_.trim)
                    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
                unquoted_.push_back(quote);
                unquoted_.append(text);
                i = s == npos ? size : closedAt + s;
            }
            columns_.emplace_back(unquoted_.data() + start, unquoted_.size() - start);
            if (i == size) return true;
            if (matchesAt(p, size, i, sep)) {
                // A separator at the very end of the record leaves `i` equal to `size`; the next
                // round then takes the unquoted branch and adds the last, empty field.
                i += sep.size();
                continue;
            }
            fail(ReadErrc::TextAfterQuote, record_.offset + i, field, "text after the closing quote", false,
                 std::string_view(p, size));
            return false;
        }
        // An unquoted field: up to the next separator (a quote in it is text).
        i = fieldStart;
        std::string_view rest(p + i, size - i);
        size_t s = sep.size() == 1 ? rest.find(sep0_) : rest.find(sep);
        std::string_view text = s == npos ? rest : rest.substr(0, s);
        if (layout_.trim) {
            while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
            while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
        }
        columns_.push_back(text);
        if (s == npos) return true;
        i += s + sep.size();
    }
}

// Cuts each declared field at its own start and width, so fields may leave gaps between them. A
// field of start 2 and width 3 takes [2, 5) and needs a record of at least 5 units; a shorter one
// fails with ShortRecord.
bool RecordReader::splitFixed(const char* p, size_t size) {
    columns_.clear();
    // Positions in characters: an ASCII record is measured in bytes all the same.
    const bool chars = !layout_.widthsInBytes && !Utf8IsAscii(std::string_view(p, size));
    const std::string_view record(p, size);
    const char* unit = layout_.widthsInBytes ? "byte" : "character";
    for (size_t k = 0; k < layout_.fields.size(); ++k) {
        const FieldDecl& f = layout_.fields[k];
        size_t begin = f.start, end = f.start + f.width;
        bool ended = end > size;
        if (chars) {
            bool before = false;
            begin = Utf8Advance(record, 0, f.start, &before);
            end = Utf8Advance(record, begin, f.width, &ended);
            ended = ended || before;
        }
        if (ended) {
            fail(ReadErrc::ShortRecord, record_.offset + size, k + 1,
                 "the record is " + Counted(chars ? Utf8Count(record) : size, unit) + " long; field '" + f.name +
                     "' ends at " + unit + " " + std::to_string(f.start + f.width),
                 false, record);
            return false;
        }
        size_t w = end - begin;
        // Only padding at the end is removed. A field made up of padding becomes empty.
        if (layout_.trimPad)
            while (w > 0 && p[begin + w - 1] == layout_.pad) --w;
        columns_.emplace_back(p + begin, w);
    }
    return true;
}

bool RecordReader::split(const char* p, size_t size) {
    switch (layout_.split) {
        case FieldSplit::None:
            columns_.clear();
            columns_.emplace_back(p, size);
            return true;
        case FieldSplit::Separator: splitSeparator(p, size); return true;
        case FieldSplit::Csv: return splitCsv(p, size);
        case FieldSplit::FixedWidth: return splitFixed(p, size);
    }
    return true;
}

// Turns the first record that is not passed over into names and, when fields are declared, maps
// each declaration to a column in columnOf_. A field that cannot be found is fatal, as no later
// record could supply it.
ReadStatus RecordReader::takeHeader() {
    headerDone_ = true;
    header_.assign(columns_.begin(), columns_.end());
    // Records are measured against the header's width, not the number of declared fields, so
    // declarations may pick a few columns of a wide input.
    expectFields_ = header_.size();
    if (!layout_.fields.empty()) {
        columnOf_.clear();
        for (size_t k = 0; k < layout_.fields.size(); ++k) {
            const FieldDecl& f = layout_.fields[k];
            if (f.headerColumn > 0) {
                if (f.headerColumn > header_.size())
                    return fail(ReadErrc::MissingColumn, record_.offset, 0,
                                "field " + f.name + " reads column " + std::to_string(f.headerColumn) +
                                    ", but the header has " + std::to_string(header_.size()),
                                true);
                // Declared column numbers count from 1, indexes into columns_ from 0: column 3 is
                // index 2.
                columnOf_.push_back(f.headerColumn - 1);
                continue;
            }
            HeaderColumn m = FindHeaderColumn(header_, f.HeaderName());
            if (!m.Found()) {
                std::string what = HeaderColumnProblem(header_, f.HeaderName(), m);
                if (m.again != HeaderColumn::kNone)
                    what += "; read one of them with 'field " + f.name + " column " + std::to_string(m.column + 1) +
                            "' or 'column " + std::to_string(m.again + 1) + "'";
                return fail(ReadErrc::MissingColumn, record_.offset, 0, what, true);
            }
            columnOf_.push_back(m.column);
        }
    }
    return ReadStatus::NeedData;  // no record: go on
}

// Splits one whole record. NeedData here means "nothing to hand out, go on".
ReadStatus RecordReader::emit(const char* p, size_t size, uint64_t offset) {
    if (layout_.record == RecordKind::Lines && size > 0 && p[size - 1] == '\r') --size;
    return finish(p, size, offset, false);
}

// The rest of emit(); `split` says columns_ already holds the fields.
ReadStatus RecordReader::finish(const char* p, size_t size, uint64_t offset, bool split) {
    if (size == 0 && layout_.skipEmptyRecords) return ReadStatus::NeedData;
    unquotedUsed_ = false;
    if (isComment(p, size)) return ReadStatus::NeedData;
    if (split && layout_.trim) trimColumns();
    record_.offset = offset;
    bool isHeader = layout_.header && !headerDone_;
    if (!isHeader) ++number_;
    if (size > limits_.maxRecordBytes)
        return fail(ReadErrc::RecordTooLong, offset, 0,
                    "the record is more than the limit of " + std::to_string(limits_.maxRecordBytes) + " bytes", isHeader);
    if (!split && !this->split(p, size)) {
        // The splitter reports its errors as not fatal. For the header that is raised here,
        // because records cannot be read without its names.
        if (isHeader) {
            error_.fatal = true;
            ended_ = true;
        }
        return ReadStatus::Error;
    }
    if (isHeader) return takeHeader();
    if (expectFields_ && columns_.size() != expectFields_) {
        // With 3 fields expected, "a,b" is padded with an absent field and "a,b,c,d" loses its
        // "d", each only if the layout's `ragged` setting allows that direction. Otherwise the
        // check below reports the count.
        const bool fewer = columns_.size() < expectFields_;
        const Ragged r = layout_.ragged;
        if (fewer && (r == Ragged::Pad || r == Ragged::Both)) columns_.resize(expectFields_, AbsentField());
        else if (!fewer && (r == Ragged::Truncate || r == Ragged::Both)) columns_.resize(expectFields_);
    }
    if (expectFields_ && columns_.size() != expectFields_)
        return fail(ReadErrc::FieldCount, offset, 0,
                    Counted(columns_.size(), "field") + ", " + std::to_string(expectFields_) + " expected" +
                        (layout_.header ? " (as in the header)" : ""),
                    false, std::string_view(p, size));
    record_.number = number_;
    record_.bytes = std::string_view(p, size);
    if (!columnOf_.empty()) {
        record_.fields.resize(columnOf_.size());
        for (size_t k = 0; k < columnOf_.size(); ++k) record_.fields[k] = columns_[columnOf_[k]];
    } else {
        // Swapping reuses the storage of both vectors from record to record. columns_ is left with
        // old views, which is why each splitter clears it first.
        record_.fields.swap(columns_);
    }
    return ReadStatus::Record;
}

// Lines of fields at a one-byte separator, 16 bytes at a time: the line end,
// the separators and (for CSV) any quote in one pass. False when the line has
// a quote or does not end within the bytes that can be scanned so; the
// general path then reads it.
bool RecordReader::fastLine(const char* p, size_t avail, size_t& end) {
#if defined(__SSE2__)
    columns_.clear();
    const __m128i sep = _mm_set1_epi8(sep0_), lf = _mm_set1_epi8('\n');
    // Without csv there is no quote to watch for. Looking for a line feed instead makes the quote
    // test below come out empty, since it only covers bytes before the first one.
    const __m128i quote = _mm_set1_epi8(csv_ ? layout_.quote : '\n');
    const char* f = p;
    for (size_t i = 0; i + 16 <= avail; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        unsigned ms = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, sep)));
        unsigned ml = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        unsigned mq = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
        // The lowest set bit less one sets all bits under it: a line feed at bit 5 gives 32 - 1 =
        // 31, bits 0 to 4. This keeps separators and quotes of the following line out.
        unsigned below = ml ? (ml & (0u - ml)) - 1 : 0xffffu;  // the bits before the first line feed
        if (mq & below) return false;
        ms &= below;
        while (ms) {
            const char* at = p + i + unsigned(__builtin_ctz(ms));
            columns_.emplace_back(f, size_t(at - f));
            f = at + 1;
            ms &= ms - 1;
        }
        if (ml) {
            end = i + unsigned(__builtin_ctz(ml));
            columns_.emplace_back(f, size_t(p + end - f));
            return true;
        }
    }
#else
    (void)p;
    (void)avail;
    (void)end;
#endif
    return false;
}

// Whether a record of which `n` bytes were seen, without its end, is surely
// past the limit: those bytes may hold a partial terminator and a "\r" that
// do not count.
bool RecordReader::pastLimit(size_t n) const {
    size_t slack = backoff_ + (layout_.record == RecordKind::Lines ? 1 : 0);
    return n > limits_.maxRecordBytes + slack;
}

// Reports the record as soon as it is surely too long and sets skipping_, so that its remaining
// bytes are passed over and not stored. The number is counted here because such a record does not
// reach finish(). carryOffset_ must be set before the call.
ReadStatus RecordReader::tooLong() {
    skipping_ = true;
    bool header = layout_.header && !headerDone_;  // without its names nothing can be read
    if (!header) ++number_;
    return fail(ReadErrc::RecordTooLong, carryOffset_, 0,
                "the record is more than the limit of " + std::to_string(limits_.maxRecordBytes) + " bytes", header);
}

// Goes on with a record that began in an earlier burst. NeedData with
// carryScan_.pos != npos: more bytes are needed; with npos: the carried
// record is finished (handed out or passed over).
ReadStatus RecordReader::fromCarry() {
    const RecordKind kind = layout_.record;
    if (kind == RecordKind::FixedLength) {
        size_t need = layout_.recordLength - carry_.size();
        // Takes only what completes the record: with a length of 10 and 4 bytes carried, 6 more
        // are taken and the rest of the burst stays for the next record.
        size_t take = size_ - pos_ < need ? size_ - pos_ : need;
        carry_.append(buf_ + pos_, take);
        pos_ += take;
        if (carry_.size() == layout_.recordLength) {
            // Set before the record is handed out, because its fields point into carry_: the bytes
            // must stay until next() is called again and sees this mark.
            carryScan_.pos = npos;
            return emit(carry_.data(), carry_.size(), carryOffset_);
        }
        if (!last_) return ReadStatus::NeedData;
        ++number_;
        return fail(ReadErrc::PartialRecord, carryOffset_, 0,
                    "the input ends inside a record (" + std::to_string(carry_.size()) + " of " +
                        Counted(layout_.recordLength, "byte") + ")",
                    true, carry_);
    }
    if (kind == RecordKind::Whole) {
        if (!skipping_) carry_.append(buf_ + pos_, size_ - pos_);
        pos_ = size_;
        if (!skipping_ && carry_.size() > limits_.maxRecordBytes) {
            // The bytes are of no more use once the limit is passed, so their memory is given
            // back; later bursts are only read past until the input ends.
            carry_.clear();
            carry_.shrink_to_fit();
            return tooLong();
        }
        if (!last_) return ReadStatus::NeedData;
        carryScan_.pos = npos;
        if (skipping_) return ReadStatus::NeedData;
        return emit(carry_.data(), carry_.size(), carryOffset_);
    }
    for (;;) {
        if (pos_ >= size_) {
            if (!last_) return ReadStatus::NeedData;
            // The input ends: what was carried is the last record.
            carryScan_.pos = npos;
            if (skipping_) return ReadStatus::NeedData;
            // Only an open quote is an error here. A last record without a terminator is complete,
            // also when its final byte is a closing quote.
            if (csv_ && carryScan_.state == Cs::Quoted) {
                ++number_;
                return fail(ReadErrc::UnterminatedQuote, carryOffset_, 0,
                            "the input ends at byte " + std::to_string(base_ + pos_) + " inside a quoted field", true,
                            carry_);
            }
            return emit(carry_.data(), carry_.size(), carryOffset_);
        }
        // Take the bytes up to the next possible end of the record.
        const void* q = std::memchr(buf_ + pos_, term0_, size_ - pos_);
        size_t take = q ? size_t(static_cast<const char*>(q) - (buf_ + pos_)) + 1 : size_ - pos_;
        carry_.append(buf_ + pos_, take);
        pos_ += take;
        size_t termLen = 0;
        size_t e = csv_ ? findEndQuoted(carry_.data(), carry_.size(), carryScan_, termLen)
                        : findEnd(carry_.data(), carry_.size(), carryScan_, termLen);
        if (e != npos) {
            pos_ -= carry_.size() - (e + termLen);  // bytes after the terminator go back to the burst
            carryScan_.pos = npos;
            if (skipping_) return ReadStatus::NeedData;
            return emit(carry_.data(), e, carryOffset_);
        }
        ReadStatus s = ReadStatus::NeedData;
        if (!skipping_ && pastLimit(carry_.size())) s = tooLong();
        if (skipping_) {
            // Only what a resumed scan must see again is kept.
            carry_.erase(0, carryScan_.pos);
            carryScan_.pos = 0;
        }
        if (s == ReadStatus::Error) return s;
    }
}

// Loops until it has a record, an error, the end, or no more bytes. A state that is left over from
// an earlier call is settled before new bytes are looked at: first the pending error, then the
// carried record, then the byte-order mark.
ReadStatus RecordReader::next() {
    if (!ok()) return ReadStatus::Error;
    for (;;) {
        // A limit error found while starting to carry is handed out first,
        // also when it ended the reading (a header past the limit).
        if (pendingError_) {
            pendingError_ = false;
            return ReadStatus::Error;
        }
        if (ended_) return ReadStatus::End;
        if (carrying_) {
            if (carryScan_.pos == npos) {
                // The carried record was handed out; drop it.
                carrying_ = false;
                skipping_ = false;
                // clear() would keep the storage, so after one huge record the buffer would stay
                // that large; above 1 MiB it is released.
                if (carry_.capacity() > (size_t(1) << 20)) std::string().swap(carry_);
                else carry_.clear();
                continue;
            }
            ReadStatus s = fromCarry();
            if (s == ReadStatus::NeedData) {
                // The carried record was the header, an empty one, a comment or a skipped one: go
                // round again to drop it and read on in this burst.
                if (carryScan_.pos == npos) continue;
                return s;
            }
            return s;
        }
        if (bomCheck_) {
            ReadStatus s;
            if (passByteOrderMark(s)) return s;
            continue;
        }
        if (pos_ >= size_) {
            if (last_) {
                ended_ = true;
                return ReadStatus::End;
            }
            return ReadStatus::NeedData;
        }
        const char* p = buf_ + pos_;
        size_t avail = size_ - pos_;
        uint64_t offset = base_ + pos_;
        ReadStatus s;
        switch (layout_.record) {
            case RecordKind::FixedLength:
                if (avail >= layout_.recordLength) {
                    pos_ += layout_.recordLength;
                    s = emit(p, layout_.recordLength, offset);
                    break;
                }
                startCarry(p, avail, offset);
                continue;
            case RecordKind::Whole:
                if (last_) {
                    pos_ = size_;
                    s = emit(p, avail, offset);
                    break;
                }
                startCarry(p, avail, offset);
                continue;
            default: {
                size_t end;
                if (fast_ && fastLine(p, avail, end)) {
                    pos_ += end + 1;
                    size_t size = end;
                    if (size > 0 && p[size - 1] == '\r') {
                        --size;
                        std::string_view& last = columns_.back();
                        last = last.substr(0, last.size() - 1);
                    }
                    s = finish(p, size, offset, true);
                    break;
                }
                Scan scan;
                size_t termLen = 0;
                size_t e = findEnd(p, avail, scan, termLen);
                if (e != npos) {
                    // The position moves past the record before it is split, so when emit()
                    // returns an error the next call starts at the following record.
                    pos_ += e + termLen;
                    s = emit(p, e, offset);
                    break;
                }
                // The input may end without a terminator; what is left is then the last record.
                if (last_) {
                    pos_ = size_;
                    if (pastLimit(avail)) {  // as a read in smaller bursts would find
                        carryOffset_ = offset;
                        return tooLong();
                    }
                    if (csv_ && scan.state == Cs::Quoted) {
                        ++number_;
                        return fail(ReadErrc::UnterminatedQuote, offset, 0,
                                    "the input ends at byte " + std::to_string(base_ + size_) + " inside a quoted field",
                                    true, std::string_view(p, avail));
                    }
                    s = emit(p, avail, offset);
                    break;
                }
                startCarry(p, avail, offset);
                continue;
            }
        }
        if (s == ReadStatus::NeedData) continue;  // a header or a skipped empty record
        return s;
    }
}

// A UTF-8 byte-order mark that starts a csv input of lines or delimited
// records (as spreadsheet programs write one) is no data: it is passed over, also when bursts split it. The
// beginning of a mark followed by other bytes is data like any other. True
// with `status` when the caller must return it (more data is needed).
bool RecordReader::passByteOrderMark(ReadStatus& status) {
    static const char kMark[] = "\xEF\xBB\xBF";
    size_t start = pos_;
    while (bomHeld_.size() < 3 && pos_ < size_ && buf_[pos_] == kMark[bomHeld_.size()]) bomHeld_ += buf_[pos_++];
    if (bomHeld_.size() == 3) {
        bomCheck_ = false;
        return false;
    }
    if (pos_ >= size_ && !last_) {
        status = ReadStatus::NeedData;
        return true;
    }
    bomCheck_ = false;
    // Not a mark: its bytes of earlier bursts go first, those of this burst
    // are read again where they stand.
    size_t earlier = bomHeld_.size() - (pos_ - start);
    pos_ = start;
    if (earlier > 0) {
        // startCarry() marks the whole burst as consumed, which is wrong here since the carried
        // bytes are not from it. The position is therefore put back.
        size_t resume = pos_;
        startCarry(bomHeld_.data(), earlier, 0);
        pos_ = resume;
    }
    std::string().swap(bomHeld_);
    return false;
}

// Copies the unfinished record, since the caller's buffer may be gone at the next feed, and marks
// the burst as consumed. Fixed-length and whole records need no scan state: fromCarry() goes by
// their length or the end of the input, and checks the limit for whole ones.
void RecordReader::startCarry(const char* p, size_t n, uint64_t offset) {
    carrying_ = true;
    skipping_ = false;
    carryOffset_ = offset;
    carryScan_ = Scan();
    pos_ = size_;
    if (layout_.record == RecordKind::Whole || layout_.record == RecordKind::FixedLength) {
        carry_.assign(p, n);
        return;
    }
    // Where a resumed scan goes on, and in which quote state.
    size_t termLen;
    // Run for its effect on carryScan_: the position and quote state let fromCarry() go on without
    // reading these bytes again.
    if (csv_) findEndQuoted(p, n, carryScan_, termLen);
    else findEnd(p, n, carryScan_, termLen);
    if (pastLimit(n)) {
        tooLong();
        carry_.assign(p + carryScan_.pos, n - carryScan_.pos);
        carryScan_.pos = 0;
        // This method returns no status, so the error waits here until the loop in next() picks it
        // up.
        pendingError_ = true;
        return;
    }
    carry_.assign(p, n);
}

}  // namespace zelengine
