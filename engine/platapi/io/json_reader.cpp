// The reader of JSON records (json_io.h). Bytes are copied into one padded
// buffer; a light scanner frames the documents (lines, or the elements of
// the records array, which is never held whole) and simdjson parses each
// one, every value of it, so that a bad document is found wherever the fault
// lies.
#include "platapi/io/json_io.h"

#include <simdjson.h>

#include <cstring>

namespace zelengine {

namespace sj = simdjson;
namespace od = simdjson::ondemand;

// One pass in which needKey tells whether a key must come next: true at the start and after a '.',
// false after a key or a bracket. "phones[0].number" gives the key "phones", the index 0 and the
// key "number". On failure `steps` keeps what was read so far, so it is of use only after true.
bool ParseJsonPath(const std::string& path, std::vector<JsonPathStep>& steps, std::string& error) {
    steps.clear();
    size_t i = 0, n = path.size();
    auto bad = [&](const std::string& why) {
        error = "path \"" + path + "\": " + why;
        return false;
    };
    if (n == 0) return bad("it is empty");
    bool needKey = true;
    while (i < n) {
        char c = path[i];
        if (c == '[') {
            ++i;
            JsonPathStep s;
            if (i < n && path[i] == '\'') {
                ++i;
                // A doubled quote adds one quote and the loop goes on, a single one closes the
                // key: ['it''s'] gives it's.
                for (;;) {
                    if (i >= n) return bad("a quoted key is not closed");
                    if (path[i] == '\'') {
                        if (i + 1 < n && path[i + 1] == '\'') {
                            s.key += '\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    s.key += path[i++];
                }
                if (s.key.empty()) return bad("a key is empty");
            } else {
                size_t from = i;
                int64_t v = 0;
                while (i < n && path[i] >= '0' && path[i] <= '9') {
                    // Tested before the multiplication: v is at most 2^40 when it is multiplied by
                    // 10, so the result stays near 1.1 * 10^13 and the signed number cannot
                    // overflow.
                    if (v > (int64_t(1) << 40)) return bad("an index is too large");
                    v = v * 10 + (path[i++] - '0');
                }
                if (i == from) return bad("'[' takes an index from 0 or a key in single quotes");
                s.index = v;
            }
            if (i >= n || path[i] != ']') return bad("a ']' is missing");
            ++i;
            steps.push_back(std::move(s));
            needKey = false;
            continue;
        }
        if (c == '.') {
            if (needKey) return bad("a key is empty");
            ++i;
            needKey = true;
            if (i >= n) return bad("it ends with '.'");
            continue;
        }
        if (c == ']') return bad("a ']' without its '['");
        // Catches text right after a bracket, as in "a[0]b", where needKey is false when 'b' is
        // reached.
        if (!needKey) return bad("a '.' is missing before '" + std::string(1, c) + "'");
        JsonPathStep s;
        while (i < n && path[i] != '.' && path[i] != '[' && path[i] != ']') s.key += path[i++];
        steps.push_back(std::move(s));
        needKey = false;
    }
    return true;
}

bool CheckJsonFieldPath(const std::string& path, std::string& error) {
    std::vector<JsonPathStep> steps;
    return ParseJsonPath(path, steps, error);
}

namespace {

constexpr size_t kPadding = sj::SIMDJSON_PADDING;

// These are the four characters that JSON allows between tokens; a wider test such as isspace()
// would also pass over form feeds.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A JSON number as the grammar has it: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view s) {
    size_t i = 0, n = s.size();
    if (i < n && s[i] == '-') ++i;
    if (i >= n) return false;
    // A leading zero stands alone: for "01" i stops at 1 while n is 2, and the final test refuses
    // the text.
    if (s[i] == '0') ++i;
    else if (s[i] >= '1' && s[i] <= '9')
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    else return false;
    if (i < n && s[i] == '.') {
        size_t from = ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == from) return false;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t from = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == from) return false;
    }
    return i == n;
}

std::string_view TrimEnd(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// What a fault of simdjson means to a user.
std::string Reason(sj::error_code e) {
    switch (e) {
        case sj::UTF8_ERROR: return "the text is not valid UTF-8";
        case sj::UNCLOSED_STRING: return "a string is not closed";
        case sj::UNESCAPED_CHARS: return "a string holds a control character that is not escaped";
        case sj::STRING_ERROR: return "a string holds a bad escape";
        case sj::NUMBER_ERROR: return "a number is malformed";
        case sj::T_ATOM_ERROR:
        case sj::F_ATOM_ERROR:
        case sj::N_ATOM_ERROR: return "a word other than true, false or null";
        case sj::DEPTH_ERROR: return "the document is nested too deeply";
        case sj::EMPTY: return "there is no value";
        case sj::TRAILING_CONTENT: return "text after the end of the value";
        case sj::INCOMPLETE_ARRAY_OR_OBJECT: return "an object or array is not closed, or text follows the record";
        case sj::INCORRECT_TYPE:
        case sj::TAPE_ERROR: return "malformed JSON (a ',', ':', bracket or brace is missing or out of place)";
        default: return std::string("malformed JSON (") + sj::error_message(e) + ")";
    }
}

// `at` points into data_, so it has to be turned into an offset before the next feed() moves the
// bytes. A non-empty `what` is also how the framing tells a fault from a mere lack of bytes.
struct Fault {
    sj::error_code code = sj::SUCCESS;
    const char* at = nullptr;  // where, when known
    std::string what;          // a reason of our own, else Reason(code)
};

const char kTrue[] = "true";
const char kFalse[] = "false";

// The fields to read, as a tree of paths: the root is the record, and an
// explode node's element is its child `element`.
struct PathNode {
    std::string key;
    int64_t index = -1;
    std::vector<size_t> fields;    // the fields read here
    // Indexes into nodes_ and not pointers, because nodes_ may reallocate while the tree is built.
    // Node 0 is the root, which is nobody's child, so the lookups use 0 for "no such child".
    std::vector<size_t> children;  // nodes below
    bool explode = false;
    size_t element = 0;            // explode: the node of the element
};

class JsonReader final : public RecordReader {
public:
    JsonReader(const Layout& layout, const ReaderLimits& limits, bool lines)
        : RecordReader(Plain(layout), limits), limits_(limits), lines_(lines) {
        fields_ = layout.fields.size();
        nodes_.emplace_back();
        std::vector<JsonPathStep> explode;
        std::string error;
        if (!layout.explodePath.empty()) {
            if (!ParseJsonPath(layout.explodePath, explode, error)) {
                Bad("explode " + error);
                return;
            }
            // The explode path is laid out before the fields because they are compared with it
            // below. Its element gets a node that is not among the children, since it stands for
            // whichever element is being read.
            size_t node = 0;
            for (const JsonPathStep& s : explode) node = Child(node, s);
            nodes_[node].explode = true;
            size_t element = nodes_.size();
            nodes_.emplace_back();
            nodes_[node].element = element;
            elementRoot_ = element;
        }
        if (!layout.recordPath.empty()) {
            if (!ParseJsonPath(layout.recordPath, recordPath_, error)) {
                Bad("records " + error);
                return;
            }
            // On its way to the records array NextElement() matches the keys of objects and has no
            // step for an array index.
            for (const JsonPathStep& s : recordPath_)
                if (s.index >= 0) {
                Bad("records path \"" + layout.recordPath + "\": it names keys only");
                return;
            }
        }
        inElement_.assign(fields_, false);
        for (size_t k = 0; k < fields_; ++k) {
            const FieldDecl& f = layout.fields[k];
            std::vector<JsonPathStep> steps;
            if (!ParseJsonPath(f.HeaderName(), steps, error)) {
                Bad("field " + f.name + ": " + error);
                return;
            }
            // With explode "items", the field "items.sku" matches on its first step, starts at the
            // element node with from = 1 and adds the child "sku" there. "items" alone adds no
            // child and is read at the element node itself, while "id" starts at the root.
            size_t node = 0, from = 0;
            if (!explode.empty() && steps.size() >= explode.size()) {
                bool under = true;
                for (size_t s = 0; under && s < explode.size(); ++s)
                    under = steps[s].key == explode[s].key && steps[s].index == explode[s].index;
                if (under) {
                    node = elementRoot_;
                    from = explode.size();
                    inElement_[k] = true;
                    elementFields_.push_back(k);
                }
            }
            for (size_t s = from; s < steps.size(); ++s) node = Child(node, steps[s]);
            nodes_[node].fields.push_back(k);
        }
        // The padding is there before the first feed(), which makes Size() 0 at that point.
        data_.assign(kPadding, ' ');
    }

    // Drops the bytes before keep_ and shifts the positions by as much, while base_ grows so that
    // base_ plus an index stays the same input offset: with keep_ = 100, a pos_ of 120 becomes 20
    // and base_ goes up by 100. Moving or growing data_ ends the life of record views and of
    // fault_.at.
    void feed(const char* data, size_t size, bool last) override {
        // What was handed out is done with: keep what a document still needs.
        if (keep_ > 0) {
            data_.erase(0, keep_);
            base_ += keep_;
            pos_ -= keep_;
            docStart_ = docStart_ >= keep_ ? docStart_ - keep_ : 0;
            keep_ = 0;
        }
        size_t used = data_.size() - kPadding;
        // The new bytes overwrite the old padding from `used` on and the resize adds `size` blanks
        // at the end, so kPadding blanks follow the data again, whichever of the two is longer.
        data_.resize(used + size + kPadding, ' ');
        if (size) std::memcpy(&data_[used], data, size);
        last_ = last;
    }
    void finish() override { last_ = true; }

    // A turn of the loop hands out a record that is already parsed, or else frames and parses one
    // more document. An exploded document thus serves several calls before framing goes on. An
    // error from Parse() is returned without setting ended_, so the next call takes the following
    // document.
    ReadStatus next() override {
        if (!ok()) return ReadStatus::Error;
        for (;;) {
            if (pendingAt_ < pending_) return HandOut();
            if (ended_) return ReadStatus::End;
            ReadStatus s = lines_ ? NextLine() : NextElement();
            if (s != ReadStatus::Record) return s;  // a document is framed: parse it (Record), or not
            ReadStatus p = Parse();
            if (p != ReadStatus::Record) return p;
        }
    }

private:
    // The base gets a bare layout without fields or paths, as this class deals with those itself.
    static Layout Plain(const Layout&) {
        Layout l;
        l.record = RecordKind::Whole;
        return l;
    }

    void Bad(const std::string& why) {
        layoutError_.code = ReadErrc::BadLayout;
        layoutError_.fatal = true;
        layoutError_.message = why;
        error_ = layoutError_;
    }

    // Finds or adds the child for a step, so paths with a common start share nodes: "a.b" and
    // "a.c" make one node for "a". The nodes are reached by index after emplace_back(), which may
    // have moved them.
    size_t Child(size_t node, const JsonPathStep& s) {
        for (size_t c : nodes_[node].children)
            if (nodes_[c].key == s.key && nodes_[c].index == s.index) return c;
        size_t c = nodes_.size();
        nodes_.emplace_back();
        nodes_[c].key = s.key;
        nodes_[c].index = s.index;
        nodes_[node].children.push_back(c);
        return c;
    }

    size_t Size() const { return data_.size() - kPadding; }
    const char* Data() const { return data_.data(); }

    // ---- framing ----

    // JSON Lines: the next line that holds something.
    ReadStatus NextLine() {
        for (;;) {
            size_t size = Size();
            const char* p = Data();
            const void* nl = pos_ < size ? std::memchr(p + pos_, '\n', size - pos_) : nullptr;
            size_t end;
            if (nl) {
                end = static_cast<size_t>(static_cast<const char*>(nl) - p);
            } else if (last_) {
                // At the end of the input, leftover bytes without a line end still form the last
                // line.
                if (pos_ >= size) {
                    ended_ = true;
                    return ReadStatus::End;
                }
                end = size;
            } else {
                // Blanks before a record are no part of it.
                while (!skipping_ && pos_ < size && IsBlank(p[pos_])) ++pos_;
                // The unfinished line has to stay in the buffer; the search for its '\n' starts
                // over from pos_ at the next call.
                keep_ = pos_;
                // The extra byte allows for a '\r' that would not count: with a limit of 10, 11
                // bytes may still be a line of 10 and its '\r', but 12 may not.
                if (!skipping_ && size - pos_ > limits_.maxRecordBytes + 1) {
                    // The line is reported here, while its end is still to come. The flag then
                    // makes later calls drop its bytes up to the '\n' without a second error.
                    skipping_ = true;
                    ++number_;
                    return Fail(ReadErrc::RecordTooLong, base_ + pos_, false,
                                "the record is more than the limit of " + std::to_string(limits_.maxRecordBytes) +
                                    " bytes",
                                std::string_view());
                }
                if (skipping_) keep_ = pos_ = size;  // nothing of it is kept
                return ReadStatus::NeedData;
            }
            size_t start = pos_;
            pos_ = end < size ? end + 1 : end;
            if (skipping_) {
                skipping_ = false;
                continue;
            }
            size_t e = end;
            while (e > start && IsBlank(p[e - 1])) --e;
            size_t s = start;
            while (s < e && IsBlank(p[s])) ++s;
            if (s == e) continue;  // a blank line
            // For "  {}  \r\n", s is 2 and end is 7, so raw is 5, then 4 without the '\r', though
            // docSize_ becomes 2: trailing blanks count against the limit, leading ones do not.
            size_t raw = end - s;  // as a read in bursts counts it: from the first non-blank, all but the line end
            if (raw > 0 && p[end - 1] == '\r') --raw;
            if (raw > limits_.maxRecordBytes) {
                ++number_;
                return Fail(ReadErrc::RecordTooLong, base_ + s, false,
                            "the record is more than the limit of " + std::to_string(limits_.maxRecordBytes) + " bytes",
                            std::string_view());
            }
            docStart_ = s;
            docSize_ = e - s;
            return ReadStatus::Record;
        }
    }

    // Skips one value from pos_ (resumable: skip_ keeps where it stands).
    // True when the value ended (pos_ after it), false when more bytes are
    // needed or with a fault (fault_ set).
    bool SkipValue() {
        // Follows strings and bracket depth and leaves the grammar of a record to simdjson. pos_
        // must stand on the value's first byte or where the last call stopped; a blank met before
        // the value has begun counts as a missing value.
        const char* p = Data();
        size_t size = Size();
        while (pos_ < size) {
            char c = p[pos_];
            // Brackets and commas inside a string do not count. The escape flag lives in skip_ so
            // that a buffer ending between a backslash and a quote does not make that quote close
            // the string.
            if (skip_.inString) {
                if (skip_.escape) skip_.escape = false;
                else if (c == '\\') skip_.escape = true;
                else if (c == '"') {
                    skip_.inString = false;
                    if (skip_.depth == 0) {
                        ++pos_;
                        skip_.started = false;
                        return true;
                    }
                }
                ++pos_;
                continue;
            }
            if (c == '"') {
                skip_.inString = true;
                skip_.started = true;
                ++pos_;
                continue;
            }
            if (c == '{' || c == '[') {
                skip_.started = true;
                ++skip_.depth;
                ++pos_;
                continue;
            }
            if (c == '}' || c == ']' || c == ',' || IsBlank(c)) {
                // At depth 0 these bytes belong to what encloses the value, so pos_ stays on them:
                // in "[12,3]" the scan of 12 stops at the ',' that NextElement() then reads.
                if (skip_.depth == 0) {
                    if (!skip_.started) {
                        fault_.what = c == ',' ? "a value is missing before ','" : "a value is missing";
                        fault_.at = p + pos_;
                        return false;
                    }
                    skip_.started = false;
                    return true;  // a scalar ends here
                }
                if (c == '}' || c == ']') {
                    // The closing bracket is part of the value, so pos_ goes past it when the
                    // depth returns to 0.
                    if (--skip_.depth == 0) {
                        ++pos_;
                        skip_.started = false;
                        return true;
                    }
                }
                ++pos_;
                continue;
            }
            skip_.started = true;
            ++pos_;
        }
        // A number or a word has no closing mark, so the end of the input completes it; an open
        // string or bracket at that point is a fault.
        if (last_) {
            if (skip_.started && skip_.depth == 0 && !skip_.inString) {
                skip_.started = false;
                return true;
            }
            fault_.what = skip_.inString ? "the input ends inside a string" : "the input ends inside the document";
            fault_.at = p + size;
        }
        return false;
    }

    // True when a non-blank byte stands at pos_, so that p[pos_] is input; false when the bytes
    // ran out, with pos_ moved to the end.
    bool SkipBlanks() {
        const char* p = Data();
        size_t size = Size();
        while (pos_ < size && IsBlank(p[pos_])) ++pos_;
        return pos_ < size;
    }

    // A framing fault is fatal because the place where the next record would begin is no longer
    // known; a fault inside a framed record is reported by Parse() and the reading goes on. The
    // offset is worked out here, while fault_.at still points into the buffer.
    ReadStatus DocFault() {
        ended_ = true;
        uint64_t at = base_ + (fault_.at ? static_cast<uint64_t>(fault_.at - Data()) : pos_);
        error_ = ReadError();
        error_.code = ReadErrc::BadDocument;
        error_.record = 0;
        error_.offset = at;
        error_.fatal = true;
        error_.message = "the document at byte " + std::to_string(at) + ": " + fault_.what;
        return ReadStatus::Error;
    }

    // Sorts out why a step stopped: a reason already noted in fault_, or simply too few bytes.
    ReadStatus Need() {
        if (!fault_.what.empty()) return DocFault();
        // A record has to lie in the buffer in one piece, so it is kept from its first byte. In
        // the other phases what lies before pos_ may go, which lets long members around the array
        // pass without being held.
        keep_ = phase_ == Phase::Element || phase_ == Phase::Whole ? docStart_ : pos_;
        if (last_) {
            fault_.what = "the input ends inside the document";
            fault_.at = Data() + Size();
            return DocFault();
        }
        return ReadStatus::NeedData;
    }

    // A key in double quotes at pos_: false when more bytes are needed.
    bool ReadKey(std::string& key) {
        // pos_ moves only once the closing quote is found, so on false it still stands on the
        // opening quote.
        const char* p = Data();
        size_t size = Size(), i = pos_ + 1;
        key.clear();
        while (i < size) {
            char c = p[i];
            if (c == '"') {
                pos_ = i + 1;
                return true;
            }
            if (c == '\\') {
                if (i + 1 >= size) return false;
                char e = p[i + 1];
                key += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
                i += 2;
                continue;
            }
            key += c;
            ++i;
        }
        return false;
    }

    // A document: the elements of its records array, one at a time.
    ReadStatus NextElement() {
        // A state machine that can stop wherever the bytes run out: phase_, level_, open_ and
        // skip_ carry it over to the next call. An array goes through Start, First, then Element
        // and Next in turn, then Rest; a lone object goes Start, Whole, Rest. With a records path,
        // Key looks for the next step, and SkipMember and AfterMember pass over the members that
        // are not on it.
        const char* p;
        for (;;) {
            p = Data();
            switch (phase_) {
                case Phase::Start:
                    if (!SkipBlanks()) {
                        if (last_ && level_ == 0) {  // an input of no bytes, or blanks only: no records
                            ended_ = true;
                            return ReadStatus::End;
                        }
                        return Need();
                    }
                    // With the path "data.items", reading {"data":{"items":[ takes level_ and
                    // open_ from 0 to 2 before the '[' is accepted. Without a path level_ 0 is
                    // already the right place.
                    if (p[pos_] == '[' && level_ == recordPath_.size()) {
                        ++pos_;
                        phase_ = Phase::First;
                        continue;
                    }
                    if (p[pos_] == '{' && level_ < recordPath_.size()) {
                        ++pos_;
                        ++open_;
                        phase_ = Phase::Key;
                        continue;
                    }
                    if (p[pos_] == '{' && recordPath_.empty()) {
                        phase_ = Phase::Whole;
                        docStart_ = pos_;
                        continue;
                    }
                    fault_.at = p + pos_;
                    fault_.what = recordPath_.empty() ? "the document is neither an array of records nor one object"
                                                      : "the value at '" + PathText(level_) + "' is not " +
                                                            (level_ + 1 < recordPath_.size() ? "an object" : "an array");
                    return DocFault();
                case Phase::Whole:
                    // The limit is tested even when the value is unfinished, so a record that is
                    // too long is stopped while it still grows.
                    if (!SkipValue()) return TooLong() ? DocFault() : Need();
                    phase_ = Phase::Rest;
                    docSize_ = pos_ - docStart_;
                    return TooLong() ? DocFault() : ReadStatus::Record;
                case Phase::Key: {
                    if (!SkipBlanks()) return Need();
                    if (p[pos_] == '}') {
                        fault_.at = p + pos_;
                        fault_.what = "the document has no '" + PathText(level_ + 1) + "'";
                        return DocFault();
                    }
                    if (p[pos_] != '"') {
                        fault_.at = p + pos_;
                        fault_.what = "a key in double quotes is expected";
                        return DocFault();
                    }
                    // The key, the blanks and the ':' are taken together: if the buffer ends
                    // between them, pos_ returns to the opening quote and the next call reads the
                    // key again.
                    size_t at = pos_;
                    if (!ReadKey(key_)) {
                        pos_ = at;
                        return Need();
                    }
                    if (!SkipBlanks()) {
                        pos_ = at;
                        return Need();
                    }
                    if (p[pos_] != ':') {
                        fault_.at = p + pos_;
                        fault_.what = "a ':' is expected after a key";
                        return DocFault();
                    }
                    ++pos_;
                    // level_ is below the path's length here, because Start enters this phase only
                    // then.
                    if (key_ == recordPath_[level_].key) {
                        ++level_;
                        phase_ = Phase::Start;
                    } else {
                        phase_ = Phase::SkipMember;
                    }
                    continue;
                }
                case Phase::SkipMember:
                    // Blanks are skipped only before the value begins. When one buffer ended after
                    // "12" and the next starts with " ,", that blank is what ends the number, and
                    // SkipValue() has to see it.
                    if (!skip_.started && !SkipBlanks()) return Need();
                    if (!SkipValue()) return Need();
                    phase_ = Phase::AfterMember;
                    continue;
                case Phase::AfterMember:
                    if (!SkipBlanks()) return Need();
                    if (p[pos_] == ',') {
                        ++pos_;
                        phase_ = Phase::Key;
                        continue;
                    }
                    fault_.at = p + pos_;
                    fault_.what = p[pos_] == '}' ? "the document has no '" + PathText(level_ + 1) + "'"
                                                 : "a ',' or '}' is expected";
                    return DocFault();
                case Phase::First:
                    if (!SkipBlanks()) return Need();
                    if (p[pos_] == ']') {
                        ++pos_;
                        phase_ = Phase::Rest;
                        continue;
                    }
                    phase_ = Phase::Element;
                    docStart_ = pos_;
                    continue;
                case Phase::Element:
                    if (!SkipValue()) return TooLong() ? DocFault() : Need();
                    docSize_ = pos_ - docStart_;
                    phase_ = Phase::Next;
                    return TooLong() ? DocFault() : ReadStatus::Record;
                case Phase::Next:
                    if (!SkipBlanks()) return Need();
                    if (p[pos_] == ',') {
                        // The ',' is taken back when nothing follows it yet, so this phase starts
                        // again from it and can still tell a next record from a ',' before ']'.
                        size_t comma = pos_++;
                        if (!SkipBlanks()) {
                            pos_ = comma;
                            return Need();
                        }
                        if (p[pos_] == ']') {
                            fault_.at = p + pos_;
                            fault_.what = "a ',' before ']'";
                            return DocFault();
                        }
                        phase_ = Phase::Element;
                        docStart_ = pos_;
                        continue;
                    }
                    if (p[pos_] == ']') {
                        ++pos_;
                        phase_ = Phase::Rest;
                        continue;
                    }
                    fault_.at = p + pos_;
                    fault_.what = "a ',' or ']' is expected after record " + std::to_string(number_);
                    return DocFault();
                case Phase::Rest:
                    // The members after the records array, and the braces that close the objects around it.
                    while (open_ > 0) {
                        if (!SkipBlanks()) return Need();
                        if (p[pos_] == '}') {
                            ++pos_;
                            --open_;
                            continue;
                        }
                        if (p[pos_] != ',') {
                            fault_.at = p + pos_;
                            fault_.what = "a ',' or '}' is expected";
                            return DocFault();
                        }
                        // As in Next, pos_ goes back to the ',' when the key or its ':' is cut
                        // off, because this phase expects a ',' or '}' first.
                        size_t comma = pos_++;
                        if (!SkipBlanks()) {
                            pos_ = comma;
                            return Need();
                        }
                        if (p[pos_] != '"') {
                            fault_.at = p + pos_;
                            fault_.what = "a key in double quotes is expected";
                            return DocFault();
                        }
                        if (!ReadKey(key_)) {
                            pos_ = comma;
                            return Need();
                        }
                        if (!SkipBlanks() || p[pos_] != ':') {
                            // A pos_ below Size() means that a wrong byte stands there; otherwise
                            // the buffer just ended.
                            if (pos_ < Size()) {
                                fault_.at = p + pos_;
                                fault_.what = "a ':' is expected after a key";
                                return DocFault();
                            }
                            pos_ = comma;
                            return Need();
                        }
                        ++pos_;
                        phase_ = Phase::RestValue;
                        // Leaves the while loop, not the switch; the test after the loop then
                        // sends control to RestValue. Once open_ is 0 the loop ends by itself and
                        // only blanks may follow.
                        break;
                    }
                    if (phase_ == Phase::RestValue) continue;
                    if (SkipBlanks()) {
                        fault_.at = p + pos_;
                        fault_.what = "text after the end of the document";
                        return DocFault();
                    }
                    if (!last_) return Need();
                    ended_ = true;
                    return ReadStatus::End;
                case Phase::RestValue:
                    if (!skip_.started && !SkipBlanks()) return Need();
                    if (!SkipValue()) return Need();
                    phase_ = Phase::Rest;
                    continue;
            }
        }
    }

    // A record of the document past the size limit, whole or not yet: it
    // cannot be passed over without its end, so it ends the reading.
    bool TooLong() {
        // Measures from the record's first byte to where the scan stands. The message names
        // number_ + 1 because this record has not been counted yet.
        if (pos_ - docStart_ <= limits_.maxRecordBytes) return false;  // (before any other fault past the limit)
        fault_.at = Data() + docStart_;
        fault_.what = "record " + std::to_string(number_ + 1) + " is more than the limit of " +
                      std::to_string(limits_.maxRecordBytes) + " bytes";
        return true;
    }

    std::string PathText(size_t steps) const {
        std::string t;
        for (size_t k = 0; k < steps && k < recordPath_.size(); ++k) t += (k ? "." : "") + recordPath_[k].key;
        return t;
    }

    // ---- parsing one document ----

    void Set(std::vector<std::string_view>& slots, const PathNode& node, std::string_view v) {
        // Fields declared at the same path get the same view. A repeated key overwrites the
        // earlier value: {"a":1,"a":2} leaves "2" for the field at "a".
        for (size_t f : node.fields) slots[f] = v;
    }

    // Every value of `v` is checked; the fields of `node` (and below) are
    // taken. False with fault_.
    bool Walk(od::value v, size_t nodeIndex, std::vector<std::string_view>& slots) {
        // The reference holds because nodes_ does not grow after the constructor. Fields that are
        // not met keep their null slots, also when the value is of another kind than the path
        // needs, such as a number at "a" for the path "a.b".
        const PathNode& node = nodes_[nodeIndex];
        od::json_type t;
        if (auto e = v.type().get(t)) return Failed(e);
        switch (t) {
            case od::json_type::object: {
                const char* start = nullptr;
                std::string_view tok;
                if (!node.fields.empty()) {
                    // Noted before get_object() moves the parse on. The end is known only after
                    // the loop, when Captured() looks where the parse stands.
                    tok = v.raw_json_token();
                    start = tok.data();
                }
                od::object obj;
                if (auto e = v.get_object().get(obj)) return Failed(e);
                for (auto member : obj) {
                    od::field f;
                    if (auto e = std::move(member).get(f)) return Failed(e);
                    std::string_view key;
                    if (!Key(f, key)) return false;
                    size_t child = 0;
                    // Nodes for array indexes have an empty key, so without the test on index a
                    // member whose key is empty would match them.
                    for (size_t c : node.children)
                        if (nodes_[c].index < 0 && nodes_[c].key == key) child = c;
                    if (!(child ? Walk(f.value(), child, slots) : Check(f.value()))) return false;
                }
                if (start) Set(slots, node, Captured(start));
                return true;
            }
            case od::json_type::array: {
                const char* start = nullptr;
                std::string_view tok;
                if (!node.fields.empty()) {
                    tok = v.raw_json_token();
                    start = tok.data();
                }
                od::array arr;
                if (auto e = v.get_array().get(arr)) return Failed(e);
                int64_t i = 0;
                for (auto item : arr) {
                    od::value ev;
                    if (auto e = std::move(item).get(ev)) return Failed(e);
                    if (node.explode) {
                        // Adds a row of null slots for the element. The reference passed to Walk()
                        // stays good because there is one explode path and its node does not lie
                        // below its own element, so elements_ does not grow meanwhile.
                        elements_.emplace_back(fields_, std::string_view());
                        if (!Walk(ev, node.element, elements_.back())) return false;
                    } else {
                        size_t child = 0;
                        for (size_t c : node.children)
                            if (nodes_[c].index == i) child = c;
                        if (!(child ? Walk(ev, child, slots) : Check(ev))) return false;
                    }
                    ++i;
                }
                if (start) Set(slots, node, Captured(start));
                return true;
            }
            default: return Scalar(v, t, &node, &slots);
        }
    }

    // The text of an object or array from `start` to where the parse stands.
    std::string_view Captured(const char* start) {
        // After an object or array the parse stands on the next token. In {"a": [1] ,"b":2} the
        // text of "a" first runs up to the ',' and TrimEnd() leaves "[1]". docEnd_ serves when no
        // token is left inside the document.
        const char* end = docEnd_;
        const char* at = nullptr;
        if (doc_.current_location().get(at) == sj::SUCCESS && at && at < docEnd_) end = at;
        return TrimEnd(std::string_view(start, static_cast<size_t>(end - start)));
    }

    bool Scalar(od::value& v, od::json_type t, const PathNode* node, std::vector<std::string_view>* slots) {
        std::string_view out;
        switch (t) {
            case od::json_type::string: {
                if (!slots) {
                    // Unread: its bytes were checked as UTF-8 and for control
                    // characters already; only escapes need a look.
                    std::string_view raw = v.raw_json_token();
                    if (!std::memchr(raw.data(), '\\', raw.size())) {
                        if (auto e = v.get_raw_json_string().error()) return Failed(e);
                        return true;
                    }
                }
                // get_string() unescapes into the parser's own buffer, so the view holds until the
                // next document is parsed.
                if (auto e = v.get_string().get(out)) return Failed(e);
                // A view without data stands for null, so an empty text gets a real pointer with
                // length 0 to stay distinct from it.
                if (out.data() == nullptr) out = std::string_view(kTrue, 0);
                break;
            }
            case od::json_type::number: {
                // The raw token can carry the blanks up to the next token, hence the trim. It is
                // not converted to a number, which would have checked it, so IsJsonNumber() does
                // that below.
                std::string_view raw = TrimEnd(v.raw_json_token());
                if (!IsJsonNumber(raw)) {
                    fault_.at = raw.data();
                    fault_.what = "a number is malformed";
                    return false;
                }
                out = raw;
                break;
            }
            case od::json_type::boolean: {
                bool b;
                if (auto e = v.get_bool().get(b)) return Failed(e, "a word other than true, false or null");
                // These views point at constants, so they depend neither on the buffer nor on the
                // parser.
                out = b ? std::string_view(kTrue, 4) : std::string_view(kFalse, 5);
                break;
            }
            case od::json_type::null: {
                bool isNull = false;
                // For a word that merely begins like null, an error and an answer of false are
                // treated alike: the word is malformed.
                if (v.is_null().get(isNull) != sj::SUCCESS || !isNull)
                    return Failed(sj::N_ATOM_ERROR, "a word other than true, false or null");
                break;  // out stays without data: null
            }
            default: return Failed(sj::INCORRECT_TYPE);
        }
        if (node && slots) Set(*slots, *node, out);
        return true;
    }

    // A member's key: as written when it has no escape (most keys), else unescaped.
    bool Key(od::field& f, std::string_view& key) {
        // raw() points just behind the opening quote. With no backslash before the first '"', that
        // quote ends the key; in a\"b the backslash comes first, so the key goes to
        // unescaped_key().
        const char* k = f.key().raw();
        const void* q = std::memchr(k, '"', static_cast<size_t>(docEnd_ - k));
        if (q) {
            size_t n = static_cast<size_t>(static_cast<const char*>(q) - k);
            if (!std::memchr(k, '\\', n)) {
                key = std::string_view(k, n);
                return true;
            }
        }
        if (auto e = f.unescaped_key().get(key)) return Failed(e);
        return true;
    }

    // Checks a value that no field reads.
    bool Check(od::value v) {
        // Goes through a value as Walk() does but stores nothing. The On Demand parser works
        // lazily and finds many faults only in values that are visited, so leaving this one out
        // would let a malformed record pass.
        od::json_type t;
        if (auto e = v.type().get(t)) return Failed(e);
        if (t == od::json_type::object) {
            od::object obj;
            if (auto e = v.get_object().get(obj)) return Failed(e);
            for (auto member : obj) {
                od::field f;
                if (auto e = std::move(member).get(f)) return Failed(e);
                std::string_view key;
                if (!Key(f, key)) return false;
                if (!Check(f.value())) return false;
            }
            return true;
        }
        if (t == od::json_type::array) {
            od::array arr;
            if (auto e = v.get_array().get(arr)) return Failed(e);
            for (auto item : arr) {
                od::value ev;
                if (auto e = std::move(item).get(ev)) return Failed(e);
                if (!Check(ev)) return false;
            }
            return true;
        }
        return Scalar(v, t, nullptr, nullptr);
    }

    // Answers false so that callers can return it directly. Without `what`, Parse() later words
    // the code through Reason(). fault_.at stays as it was when simdjson has no location to give.
    bool Failed(sj::error_code e, const char* what = nullptr) {
        fault_.code = e;
        if (what) fault_.what = what;
        const char* at = nullptr;
        if (doc_.current_location().get(at) == sj::SUCCESS) fault_.at = at;
        return false;
    }

    // Parses the framed document [docStart_, docStart_ + docSize_) into
    // pending records. Record (go on), or Error for a bad document.
    ReadStatus Parse() {
        const char* p = Data() + docStart_;
        docEnd_ = p + docSize_;
        fault_ = Fault();
        elements_.clear();
        // Starts the document with null slots, so that a member missing here does not keep the
        // value of the record before.
        slots_.assign(fields_, std::string_view());
        uint64_t number = number_ + 1;
        bool ok = false;
        size_t bad = 0;
        // The third argument tells simdjson that kPadding readable bytes follow the document:
        // later input, or the blanks at the buffer's end. That is what allows parsing in place,
        // without a copy.
        if (auto e = parser_.iterate(p, docSize_, docSize_ + kPadding).get(doc_)) {
            fault_.code = e;  // no document to ask where: the record's start
            // simdjson finds bad UTF-8, but does not say where.
            if (e == sj::UTF8_ERROR && !IsValidUtf8(std::string_view(p, docSize_), bad)) fault_.at = p + bad;
        } else {
            od::object obj;
            od::json_type t;
            if (auto e2 = doc_.type().get(t)) {
                Failed(e2);
            } else if (t != od::json_type::object) {
                fault_.at = p;
                fault_.what = "a record is a JSON object";
            } else if (auto e3 = doc_.get_object().get(obj)) {
                Failed(e3);
            } else {
                ok = true;
                // The same loop as for an object in Walk(), on the document itself. The root node
                // has no fields of its own, as a path has at least one step, so there is no text
                // to capture.
                for (auto member : obj) {
                    od::field f;
                    std::string_view key;
                    if (auto e4 = std::move(member).get(f)) {
                        ok = Failed(e4);
                        break;
                    }
                    if (!Key(f, key)) {
                        ok = false;
                        break;
                    }
                    size_t child = 0;
                    for (size_t c : nodes_[0].children)
                        if (nodes_[c].index < 0 && nodes_[c].key == key) child = c;
                    if (!(child ? Walk(f.value(), child, slots_) : Check(f.value()))) {
                        ok = false;
                        break;
                    }
                }
                const char* at = nullptr;
                // A token left before docEnd_ is a second value or stray text, as in {} {} on one
                // line. A location at or past docEnd_ belongs to the bytes that follow the record.
                if (ok && doc_.current_location().get(at) == sj::SUCCESS && at && at < docEnd_) {
                    ok = false;
                    fault_.at = at;
                    fault_.what = "text after the end of the record";
                }
            }
        }
        if (!ok) {
            // The refused record takes a number too, so the records after it keep their place in
            // the count.
            number_ = number;
            error_ = ReadError();
            error_.code = ReadErrc::BadDocument;
            error_.record = number;
            // A position that is unknown or lies outside the document falls back to the record's
            // first byte.
            error_.offset = base_ + static_cast<uint64_t>((fault_.at && fault_.at >= p && fault_.at <= docEnd_ ? fault_.at : p) - Data());
            error_.message = "record " + std::to_string(number) + " at byte " + std::to_string(error_.offset) + ": " +
                             (fault_.what.empty() ? Reason(fault_.code) : fault_.what);
            error_.bytes.assign(p, docSize_);
            fault_ = Fault();  // the record's: the framing goes on
            return ReadStatus::Error;
        }
        // With 3 rows in elements_ there are 3 records to hand out; without an explode path, or
        // with no rows, the document itself counts as 1.
        pending_ = elementRoot_ && !elements_.empty() ? elements_.size() : 1;
        pendingAt_ = 0;
        docOffset_ = base_ + docStart_;
        return ReadStatus::Record;
    }

    // The records of one exploded document share offset and bytes and differ in their number and
    // element fields. Their views point into data_, the parser's buffer or constants, so they are
    // good until another document is parsed or feed() is called.
    ReadStatus HandOut() {
        size_t k = pendingAt_++;
        record_.number = ++number_;
        record_.offset = docOffset_;
        record_.bytes = std::string_view(Data() + docStart_, docSize_);
        record_.fields = slots_;
        if (elementRoot_) {
            for (size_t f : elementFields_)
                record_.fields[f] = k < elements_.size() ? elements_[k][f] : std::string_view();
        }
        // With both back at 0, next() goes on to frame another document.
        if (pendingAt_ == pending_) pending_ = pendingAt_ = 0;
        return ReadStatus::Record;
    }

    ReadStatus Fail(ReadErrc code, uint64_t offset, bool fatal, const std::string& what, std::string_view bytes) {
        error_ = ReadError();
        error_.code = code;
        error_.record = number_;
        error_.offset = offset;
        error_.fatal = fatal;
        error_.message = "record " + std::to_string(number_) + " at byte " + std::to_string(offset) + ": " + what;
        error_.bytes.assign(bytes.data(), bytes.size());
        if (fatal) ended_ = true;
        return ReadStatus::Error;
    }

    enum class Phase { Start, Whole, Key, SkipMember, AfterMember, First, Element, Next, Rest, RestValue };
    // `started` tells a value that has not begun from a number or word under way, as both have
    // depth 0 and no open string.
    struct Skip {
        int depth = 0;
        bool inString = false, escape = false, started = false;
    };

    ReaderLimits limits_;
    bool lines_;
    size_t fields_ = 0;
    std::vector<PathNode> nodes_;
    size_t elementRoot_ = 0;             // the node of an exploded element, 0: no explode
    std::vector<size_t> elementFields_;  // the fields read from the element
    std::vector<bool> inElement_;
    std::vector<JsonPathStep> recordPath_;

    // The bytes: data_ holds them from input offset base_, then kPadding
    // blanks that simdjson may read past a document's end.
    std::string data_;
    uint64_t base_ = 0;
    size_t pos_ = 0;   // where framing goes on
    // feed() subtracts this from pos_, so it must not lie beyond pos_.
    size_t keep_ = 0;  // bytes before this are done with (dropped at the next feed)
    bool last_ = false;
    bool ended_ = false;
    bool skipping_ = false;  // a line past the limit is passing

    Phase phase_ = Phase::Start;
    size_t level_ = 0;  // steps of the records path entered
    // Rest has to meet as many '}' as this before the document can end.
    size_t open_ = 0;   // objects entered on the way
    Skip skip_;
    std::string key_;
    Fault fault_;

    // The framed document and the records it gave.
    size_t docStart_ = 0, docSize_ = 0;
    uint64_t docOffset_ = 0;
    const char* docEnd_ = nullptr;
    // The parser owns the memory behind doc_ and behind unescaped texts in slots_ and elements_,
    // so the next iterate() makes those views stale.
    od::parser parser_;
    od::document doc_;
    std::vector<std::string_view> slots_;
    std::vector<std::vector<std::string_view>> elements_;
    size_t pending_ = 0, pendingAt_ = 0;
};

}  // namespace

// The last argument picks the framing, NextElement() here and NextLine() for JSON Lines; parsing
// and handing out are the same for both.
std::unique_ptr<RecordReader> MakeJsonReader(const Layout& layout, const ReaderLimits& limits) {
    return std::make_unique<JsonReader>(layout, limits, false);
}

std::unique_ptr<RecordReader> MakeJsonLinesReader(const Layout& layout, const ReaderLimits& limits) {
    return std::make_unique<JsonReader>(layout, limits, true);
}

}  // namespace zelengine
