// format xml: on outputs, a declaration, the root element (`root`,
// "records"), one element per record (`record`, "record") with one element
// per field; text escaped (it must be valid UTF-8), null as an empty
// element. On inputs, the elements at `records "path"` (the root's children
// by default), each field at its path (xml_reader.cpp).
#include "platapi/io/format.h"
#include "platapi/io/xml_reader.h"

namespace zelengine {

namespace {

// A name as the map language allows it for an element: a letter, '_' or a
// non-ASCII byte first, then also digits, '-' and '.'; not starting with
// "xml" in any case; at most `maxBytes` bytes.
bool IsElementName(const std::string& s, size_t maxBytes) {
    if (s.empty() || s.size() > maxBytes) return false;
    // Bytes from 0x80 up count as letters, so a UTF-8 name such as "größe" passes byte by byte
    // without being decoded here.
    auto start = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; };
    if (!start(static_cast<unsigned char>(s[0]))) return false;
    // The three letters are compared one at a time in either case, so "XmlData" is refused while
    // "xm" and "axml" pass.
    if (s.size() >= 3 && (s[0] == 'x' || s[0] == 'X') && (s[1] == 'm' || s[1] == 'M') && (s[2] == 'l' || s[2] == 'L')) {
        return false;
    }
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (!(start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
    }
    return true;
}

// What the writer accepts of a layout made by hand: valid UTF-8, a letter,
// '_' or a non-ASCII character first, then also digits, '-' and '.'. No ':'
// (no namespaces here).
bool IsWritableName(const std::string& name) {
    if (name.empty()) return false;
    size_t bad;
    // This runs before the loop because the loop takes any byte from 0x80 up as a letter and would
    // let a broken sequence through. The offset in `bad` is not needed here.
    if (!IsValidUtf8(name, bad)) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        // "a-1" passes, while "-a1" fails at i = 0, where the second set of characters is not
        // consulted.
        if (i == 0 ? !letter : !(letter || other)) return false;
    }
    return true;
}

// Serves both root and record: the option's own name picks the layout member. The text is stored
// before it is checked, so the layout holds the refused name when this answers false.
bool ApplyName(const FormatOptionGiven& given, Layout& layout, const FormatChoices& choices, std::string& error) {
    (given.name == "root" ? layout.rootName : layout.recordName) = given.text;
    if (IsElementName(given.text, choices.maxNameBytes)) return true;
    error = "'" + given.text + "' is not an XML element name";
    return false;
}

bool ApplyRoot(const FormatOptionGiven& given, int, Layout& layout, FormatChoices& choices, std::string& error) {
    return ApplyName(given, layout, choices, error);
}

bool ApplyRecord(const FormatOptionGiven& given, int, Layout& layout, FormatChoices& choices, std::string& error) {
    return ApplyName(given, layout, choices, error);
}

// Stores the path first and leaves the verdict and the message to CheckXmlRecordPath().
bool ApplyRecordPath(const FormatOptionGiven& given, int, Layout& layout, FormatChoices&, std::string& error) {
    layout.recordPath = given.text;
    return CheckXmlRecordPath(given.text, error);
}

// ApplyName() compares the option's name with "root" to pick the layout member, so the word in
// this row and the word tested there must stay the same.
const FormatOptionDef kRoot = {"root", OptionValue::Text, ApplyRoot};
const FormatOptionDef kRecordPath = {"records", OptionValue::Text, ApplyRecordPath};
const FormatOptionDef kRecord = {"record", OptionValue::Text, ApplyRecord};

void Finish(const std::vector<FormatOptionGiven>& given, const FormatChoices& choices, Layout& layout,
            std::vector<FormatFault>&) {
    FormatChoices framing = choices;
    framing.records = -1;  // `records` is the path of the records here, not a delimiter
    FrameRecords(given, framing, layout);
    // Set after FrameRecords() so that these values stand whatever it chose: a record is found by
    // its elements here, not split by a separator.
    layout.split = FieldSplit::None;
    layout.document = DocumentKind::Xml;
    // A name given by an option is kept. XmlWriter repeats the same defaults for a layout that did
    // not pass through here.
    if (layout.rootName.empty()) layout.rootName = "records";
    if (layout.recordName.empty()) layout.recordName = "record";
}

// Empty root and record names pass because the writer puts its defaults in their place, but an
// empty field name is refused. `error` may be null when just the answer is wanted.
bool Validate(const Layout& l, std::string* error) {
    auto bad = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!l.rootName.empty() && !IsWritableName(l.rootName)) return bad("'" + l.rootName + "' is not an XML element name");
    if (!l.recordName.empty() && !IsWritableName(l.recordName))
        return bad("'" + l.recordName + "' is not an XML element name");
    for (const FieldDecl& f : l.fields)
        if (!IsWritableName(f.name))
            return bad("field '" + f.name +
                       "' is not an XML element name (a letter or '_' first, then letters, digits, '-', '_', '.')");
    return true;
}

bool CheckFieldName(const std::string& name, size_t maxNameBytes, std::string& error) {
    if (IsElementName(name, maxNameBytes)) return true;
    error = "'" + name + "' is not an XML element name";
    return false;
}

// `from` marks the start of the run not yet copied. For "a<b" the loop appends "a" and "&lt;" at i
// = 1 and sets `from` to 2, then the last append adds "b". On false, `out` keeps what was appended
// up to there, and the caller has to take it back.
bool AppendText(std::string& out, std::string_view s) {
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

class XmlWriter final : public ByteWriter {
public:
    // Check() is static because it runs before the base exists; its answer is what ByteWriter
    // takes as the reason for refusing the layout. The names are then read from layout_, which the
    // base has set by this point.
    explicit XmlWriter(const Layout& layout) : ByteWriter(layout, Check(layout)) {
        root_ = layout_.rootName.empty() ? "records" : layout_.rootName;
        record_ = layout_.recordName.empty() ? "record" : layout_.recordName;
    }

private:
    static std::string Check(const Layout& layout) {
        std::string error;
        if (!layout.recordPath.empty()) return "records says where an input's records are; an output names them with root and record";
        return Validate(layout, &error) ? std::string() : error;
    }

    void BeginDocument() override { out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root_ + ">\n"; }
    void EndDocument() override { out_ += "</" + root_ + ">\n"; }

    bool WriteRecord(const Value* values, size_t count) override {
        out_ += "  <" + record_ + ">";
        for (size_t k = 0; k < count; ++k) {
            const std::string& name = FieldName(k);
            // A field without a name is written by its position counted from 1, so the second one
            // becomes "field2".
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
                // Checked before AppendText(), which passes bytes from 0x80 up unchanged and would
                // not notice a broken sequence. The offset counts from 0, the message from 1.
                if (!IsValidUtf8(text, bad))
                    return Fail(k + 1, "the text is not valid UTF-8 (byte " + std::to_string(bad + 1) + ")");
            } else {  // binary in hexadecimal
                // appendTo() adds to what is there, so the buffer is emptied first. `text` points
                // into it and holds until the next value is converted.
                scratch_.clear();
                v.appendTo(scratch_);
                text = scratch_;
            }
            out_ += "<" + element + ">";
            if (!AppendText(out_, text)) return Fail(k + 1, "the text holds a control character that XML cannot carry");
            out_ += "</" + element + ">";
        }
        out_ += "</" + record_ + ">\n";
        return true;
    }

    std::string root_, record_, scratch_;
};

std::unique_ptr<FormatWriter> MakeWriter(const Layout& layout) { return std::make_unique<XmlWriter>(layout); }

}  // namespace

const FormatDef& XmlFormat() {
    // Built at the first call and handed out by reference, so later calls answer the same object.
    static const FormatDef def = {
        "xml",      {&kRoot, &kRecord, &kRecordPath}, Finish, Validate, CheckFieldName, MakeXmlReader, MakeWriter, true,
        false,      nullptr,  CheckXmlInputPath,
    };
    return def;
}

}  // namespace zelengine
