/*
 * Turns rows of values into bytes appended to out_, as delimited or fixed-width records or as one
 * JSON or XML document. The constructor checks the layout; each write() then opens the output
 * through begin() if that has not happened yet, and hands the row to the one format method that
 * suits the layout. Those methods append straight to out_ and report a value that cannot be
 * represented through fail(), after which write() cuts out_ back, so a refused row leaves no
 * partial record. records_ counts accepted rows only and also decides where JSON needs commas.
 * end() comes after the last row and closes the document.
 */
#include "platapi/io/writer.h"

#include <cstring>

namespace zelengine {

namespace {

// fieldName() and terminator() return references, so their "nothing" result must be an object that
// outlives the call.
const std::string kEmpty;

// Checks each sequence by its lead byte, then its continuation bytes, then the decoded code point.
// On failure badAt is the 0-based offset of the sequence's first byte, not of the byte that broke
// it; on success badAt is left unset.
bool validUtf8(std::string_view s, size_t& badAt) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // The lead ranges leave out C0 and C1, which could only start overlong forms, and F5
        // upwards, which would pass U+10FFFF. Two-byte sequences therefore need no range check
        // further down.
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        else {
            badAt = i;
            return false;
        }
        // A sequence cut off by the end of the text is invalid; this test also keeps the loop
        // below from reading past the end.
        if (i + len > n) {
            badAt = i;
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                badAt = i;
                return false;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past U+10FFFF, which the lead byte alone
        // does not rule out. For example ED A0 80 has well-formed continuation bytes but decodes
        // to 0xD800, a surrogate.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            badAt = i;
            return false;
        }
        i += len;
    }
    return true;
}

// XML names: a letter, '_' or a non-ASCII character first, then also digits,
// '-' and '.'. No ':' (no namespaces here).
bool isXmlName(const std::string& name) {
    if (name.empty()) return false;
    size_t bad;
    // Must precede the loop, which takes any byte from 0x80 up as a letter without decoding it.
    if (!validUtf8(name, bad)) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (i == 0 ? !letter : !(letter || other)) return false;
    }
    return true;
}

// Line breaks and the quote force quoting whatever the terminator is. For a longer separator or
// terminator the first byte is compared before the whole string; substr() shortens itself at the
// end of the text, so a partial match there does not count.
bool needsCsvQuotes(std::string_view s, const std::string& sep, char quote, const std::string& term) {
    const char s0 = sep[0], t0 = term.empty() ? '\n' : term[0];
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == quote || c == '\n' || c == '\r') return true;
        if (c == s0 && (sep.size() == 1 || s.substr(i, sep.size()) == sep)) return true;
        if (c == t0 && !term.empty() && s.substr(i, term.size()) == term) return true;
    }
    return false;
}

}  // namespace

RecordWriter::RecordWriter(const Layout& layout) : layout_(layout) {
    layoutOk_ = validate(layout_, &layoutError_);
    rootName_ = layout_.rootName.empty() ? "records" : layout_.rootName;
    recordName_ = layout_.recordName.empty() ? "record" : layout_.recordName;
    for (const FieldDecl& f : layout_.fields) {
        // Without a declared record length a fixed-width record is as long as its furthest field
        // end, whatever order the fields are declared in: fields at 0 with width 5 and at 8 with
        // width 4 give 12.
        size_t end = f.start + f.width;
        if (end > fixedLength_) fixedLength_ = end;
    }
    if (layout_.record == RecordKind::FixedLength) fixedLength_ = layout_.recordLength;
    if (!layoutOk_) error_.message = layoutError_;
}

// Stops at the first fault and describes it in *error, which may be null. JSON and XML layouts
// return early, since separators, widths and terminators play no part in them. The write methods
// rely on these checks and do not repeat them.
bool RecordWriter::validate(const Layout& l, std::string* error) {
    auto bad = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (l.document == DocumentKind::Xml) {
        if (!l.rootName.empty() && !isXmlName(l.rootName)) return bad("'" + l.rootName + "' is not an XML element name");
        if (!l.recordName.empty() && !isXmlName(l.recordName))
            return bad("'" + l.recordName + "' is not an XML element name");
        for (const FieldDecl& f : l.fields)
            if (!isXmlName(f.name))
                return bad("field '" + f.name + "' is not an XML element name (a letter or '_' first, then letters, digits, '-', '_', '.')");
        return true;
    }
    if (l.document == DocumentKind::Json) {
        size_t at;
        for (const FieldDecl& f : l.fields)
            if (!validUtf8(f.name, at)) return bad("field name is not valid UTF-8");
        return true;
    }
    if (l.record == RecordKind::Delimited && l.delimiter.empty()) return bad("the record delimiter is empty");
    if ((l.split == FieldSplit::Csv || l.split == FieldSplit::Separator) && l.separator.empty())
        return bad("the field separator is empty");
    if (l.split == FieldSplit::FixedWidth) {
        if (l.fields.empty()) return bad("fixed width output needs field declarations");
        for (size_t i = 0; i < l.fields.size(); ++i) {
            const FieldDecl& f = l.fields[i];
            if (f.width == 0) return bad("fixed width field '" + f.name + "' has width 0");
            if (l.record == RecordKind::FixedLength && f.start + f.width > l.recordLength)
                return bad("field '" + f.name + "' ends at byte " + std::to_string(f.start + f.width) +
                           ", past the record length " + std::to_string(l.recordLength));
            for (size_t j = 0; j < i; ++j) {
                const FieldDecl& g = l.fields[j];
                // Half-open ranges: a field at 0 with width 5 and one at 5 with width 3 only touch
                // (5 < 5 is false) and pass, while one at 4 with width 3 overlaps. Each pair is
                // compared once, so g is the field declared earlier.
                if (f.start < g.start + g.width && g.start < f.start + f.width)
                    return bad("fixed width fields '" + g.name + "' and '" + f.name + "' overlap");
            }
        }
    } else if (l.record == RecordKind::FixedLength) {
        // Only fixed-width fields give every record the same size; separated values vary in
        // length.
        return bad("fixed length records are written with fixed width fields");
    }
    // This format has no quoting, so a name with the separator in it would read back as two
    // columns. CSV names are not restricted here because writeDelimited() can quote them.
    if (l.split == FieldSplit::Separator && l.header)
        for (const FieldDecl& f : l.fields)
            if (f.name.find(l.separator) != std::string::npos)
                return bad("field name '" + f.name + "' holds the separator");
    return true;
}

const std::string& RecordWriter::fieldName(size_t k) const { return k < layout_.fields.size() ? layout_.fields[k].name : kEmpty; }

const std::string& RecordWriter::terminator() const {
    switch (layout_.record) {
        case RecordKind::Lines: return layout_.lineEnd;
        case RecordKind::Delimited: return layout_.delimiter;
        default: return kEmpty;
    }
}

// Numbers the row as the next one to be accepted, so a retry after a failure gets the same number.
// Field is 1-based, and 0 means the whole record. The message carries the position while reason
// holds the bare cause; the result is false so that callers can return it directly.
bool RecordWriter::fail(size_t field, const std::string& what) {
    error_.record = records_ + 1;
    error_.field = field;
    error_.message = "record " + std::to_string(records_ + 1) + ": ";
    if (field) {
        const std::string& name = fieldName(field - 1);
        error_.message += name.empty() ? "field " + std::to_string(field) : "field '" + name + "'";
        error_.message += ": ";
    }
    error_.message += what;
    error_.reason = what;
    return false;
}

// Copies up to and including each quote, then adds a second one. For a"b the first pass appends a"
// and another quote, the rest appends b, and the result is "a""b".
void RecordWriter::appendCsvField(std::string_view s) {
    out_.push_back(layout_.quote);
    size_t from = 0;
    for (;;) {
        size_t q = s.find(layout_.quote, from);
        if (q == std::string_view::npos) break;
        out_.append(s.substr(from, q + 1 - from));
        out_.push_back(layout_.quote);
        from = q + 1;
    }
    out_.append(s.substr(from));
    out_.push_back(layout_.quote);
}

// Runs its body once, however often write() and end() call it. The header goes through
// writeDelimited() directly rather than write(), so it does not count in records_.
void RecordWriter::begin() {
    if (begun_) return;
    begun_ = true;
    switch (layout_.document) {
        case DocumentKind::Json: out_ += "["; break;
        case DocumentKind::Xml: out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + rootName_ + ">\n"; break;
        case DocumentKind::Records:
            if (layout_.header && (layout_.split == FieldSplit::Csv || layout_.split == FieldSplit::Separator) &&
                !layout_.fields.empty()) {
                std::vector<Value> names;
                for (const FieldDecl& f : layout_.fields) names.push_back(Value::view(f.name));
                writeDelimited(names.data(), names.size());  // validate() made sure the names fit
            }
            break;
    }
}

void RecordWriter::end() {
    // An output without any rows still needs its opening: for JSON this gives [ and then ], an
    // empty array.
    begin();
    if (ended_) return;
    ended_ = true;
    switch (layout_.document) {
        case DocumentKind::Json: out_ += records_ ? "\n]\n" : "]\n"; break;
        case DocumentKind::Xml: out_ += "</" + rootName_ + ">\n"; break;
        case DocumentKind::Records: break;
    }
}

bool RecordWriter::write(const Value* values, size_t count) {
    // The constructor has already put the layout's fault in error_.
    if (!layoutOk_) return false;
    begin();
    if (!layout_.fields.empty() && count != layout_.fields.size())
        return fail(0, std::to_string(count) + " values for " + std::to_string(layout_.fields.size()) + " fields");
    // Taken after begin(), so that undoing a failed first row keeps the header or document
    // opening.
    size_t mark = out_.size();
    bool done;
    switch (layout_.document) {
        case DocumentKind::Json: done = writeJson(values, count); break;
        case DocumentKind::Xml: done = writeXml(values, count); break;
        default: done = layout_.split == FieldSplit::FixedWidth ? writeFixed(values, count) : writeDelimited(values, count);
    }
    if (!done) {
        // Drops whatever the format method had appended, including the comma and brace that JSON
        // puts before a record.
        out_.resize(mark);
        return false;
    }
    ++records_;
    return true;
}

bool RecordWriter::writeDelimited(const Value* values, size_t count) {
    const std::string& term = terminator();
    const std::string& sep = layout_.separator;
    bool split = layout_.split == FieldSplit::Csv || layout_.split == FieldSplit::Separator;
    // A layout without a field split has nothing to put between two values.
    if (!split && count > 1) return fail(0, std::to_string(count) + " values for a record of one field");
    for (size_t k = 0; k < count; ++k) {
        if (k) out_ += sep;
        const Value& v = values[k];
        std::string_view text;
        if (v.type() == ValueType::Text || v.type() == ValueType::Binary) {
            text = v.rawBytes();
        } else {
            // text may point into scratch_, which the next value overwrites, so each value must be
            // copied to out_ before the loop goes on.
            scratch_.clear();
            v.appendTo(scratch_);
            text = scratch_;
        }
        if (layout_.split == FieldSplit::Csv) {
            if (needsCsvQuotes(text, sep, layout_.quote, term)) appendCsvField(text);
            else out_.append(text);
            continue;
        }
        if (split && text.find(sep) != std::string_view::npos)
            return fail(k + 1, "the value holds the field separator, which this format cannot quote");
        // Checked apart from the terminator because line records are split at '\n' even when
        // lineEnd is longer: with "\r\n" as line end, a lone '\n' in a value would pass the test
        // below.
        if (layout_.record == RecordKind::Lines && text.find('\n') != std::string_view::npos)
            return fail(k + 1, "the value holds a line break");
        if (!term.empty() && text.find(term) != std::string_view::npos)
            return fail(k + 1, "the value holds the record delimiter");
        out_.append(text);
    }
    out_ += term;
    return true;
}

// Lays down a whole record of padding and then copies each value over its place, so gaps between
// fields and the unused part of a field hold the pad byte. Indexing fields by k is in range
// because write() matched the count and validate() demands declarations here.
bool RecordWriter::writeFixed(const Value* values, size_t count) {
    size_t start = out_.size();
    out_.append(fixedLength_, layout_.pad);
    for (size_t k = 0; k < count; ++k) {
        const FieldDecl& f = layout_.fields[k];
        const Value& v = values[k];
        std::string_view text;
        if (v.type() == ValueType::Text || v.type() == ValueType::Binary) {
            text = v.rawBytes();
        } else {
            scratch_.clear();
            v.appendTo(scratch_);
            text = scratch_;
        }
        // A value that is too long is refused, never truncated.
        if (text.size() > f.width)
            return fail(k + 1, std::to_string(text.size()) + " bytes do not fit its width of " + std::to_string(f.width));
        if (layout_.record == RecordKind::Lines && text.find('\n') != std::string_view::npos)
            return fail(k + 1, "the value holds a line break");
        const std::string& term = terminator();
        if (!term.empty() && text.find(term) != std::string_view::npos)
            return fail(k + 1, "the value holds the record delimiter");
        bool right = isNumeric(v.type());
        // Numbers are right-aligned, everything else left-aligned: the number 42 in a field at 10
        // with width 6 starts at 10 + (6 - 2) = 14.
        size_t at = f.start + (right ? f.width - text.size() : 0);
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!text.empty()) std::memcpy(&out_[start + at], text.data(), text.size());
    }
    out_ += terminator();
    return true;
}

namespace {

// Bytes that need no escape are copied in runs; from marks the start of the run not yet copied.
// Bytes from 0x80 up pass unchanged, so the caller must see to it that the text is UTF-8.
void appendJsonString(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(from, i - from));
        from = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
        }
    }
    out.append(s.substr(from));
    out.push_back('"');
}

// Returns false at a control character, which XML 1.0 cannot hold even as a character reference.
// By then earlier parts may already be in out; write() removes them.
bool appendXmlText(std::string& out, std::string_view s) {
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        const char* rep = nullptr;
        if (c == '&') rep = "&amp;";
        else if (c == '<') rep = "&lt;";
        else if (c == '>') rep = "&gt;";
        else if (c == '\r') rep = "&#13;";  // kept through line-end normalisation
        else if (c < 0x20 && c != '\t' && c != '\n') return false;
        else continue;
        out.append(s.substr(from, i - from));
        out += rep;
        from = i + 1;
    }
    out.append(s.substr(from));
    return true;
}

}  // namespace

bool RecordWriter::writeJson(const Value* values, size_t count) {
    // The comma goes before a record, not after it, so that no trailing comma is left whichever
    // row turns out to be the last.
    out_ += records_ ? ",\n{" : "\n{";
    for (size_t k = 0; k < count; ++k) {
        if (k) out_.push_back(',');
        const std::string& name = fieldName(k);
        // A column without a declared name is called by its 1-based position: field1, field2 and
        // so on.
        appendJsonString(out_, name.empty() ? "field" + std::to_string(k + 1) : name);
        out_.push_back(':');
        const Value& v = values[k];
        switch (v.type()) {
            case ValueType::Null: out_ += "null"; break;
            case ValueType::Boolean:
            case ValueType::Integer:
            case ValueType::Decimal: v.appendTo(out_); break;
            case ValueType::Text: {
                size_t bad;
                // bad is 0-based, and the message counts bytes from 1.
                if (!validUtf8(v.rawBytes(), bad))
                    return fail(k + 1, "the text is not valid UTF-8 (byte " + std::to_string(bad + 1) + ")");
                appendJsonString(out_, v.rawBytes());
                break;
            }
            // The remaining types have no JSON form of their own and are written as strings of
            // their formatted text.
            default:
                scratch_.clear();
                v.appendTo(scratch_);
                appendJsonString(out_, scratch_);
        }
    }
    out_.push_back('}');
    return true;
}

bool RecordWriter::writeXml(const Value* values, size_t count) {
    out_ += "  <" + recordName_ + ">";
    for (size_t k = 0; k < count; ++k) {
        const std::string& name = fieldName(k);
        // The name goes into the tags unescaped: validate() accepts only XML names, and the
        // fallback such as field1 is one too.
        std::string element = name.empty() ? "field" + std::to_string(k + 1) : name;
        const Value& v = values[k];
        if (v.isNull()) {
            out_ += "<" + element + "/>";
            continue;
        }
        std::string_view text;
        if (v.type() == ValueType::Text) {
            text = v.rawBytes();
            size_t bad;
            if (!validUtf8(text, bad))
                return fail(k + 1, "the text is not valid UTF-8 (byte " + std::to_string(bad + 1) + ")");
        } else {
            scratch_.clear();
            v.appendTo(scratch_);
            text = scratch_;
        }
        out_ += "<" + element + ">";
        if (!appendXmlText(out_, text)) return fail(k + 1, "the text holds a control character that XML cannot carry");
        out_ += "</" + element + ">";
    }
    out_ += "</" + recordName_ + ">\n";
    return true;
}

}  // namespace zelengine
