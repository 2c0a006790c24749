// format json: on outputs, an array of objects named by the fields;
// numbers and booleans as JSON numbers and literals, null as null, text
// escaped (it must be valid UTF-8), dates as ISO strings, binary as a
// hexadecimal string. On inputs, the records of a JSON document (json_io.h):
// the elements of its array, or of the array at `records "path"`, each
// field at its path, `explode "path"` making a record of every element of an
// array inside a record.
#include "platapi/io/format.h"
#include "platapi/io/json_io.h"

namespace zelengine {

namespace {

bool ApplyRecordPath(const FormatOptionGiven& given, int, Layout& layout, FormatChoices&, std::string& error) {
    layout.recordPath = given.text;
    std::vector<JsonPathStep> steps;
    if (!ParseJsonPath(given.text, steps, error)) return false;
    for (const JsonPathStep& s : steps)
        if (s.index >= 0) {
            error = "the records path names keys only, e.g. \"data.orders\"";
            return false;
        }
    return true;
}

const FormatOptionDef kRecordPath = {"records", OptionValue::Text, ApplyRecordPath};

void Finish(const std::vector<FormatOptionGiven>& given, const FormatChoices& choices, Layout& layout,
            std::vector<FormatFault>&) {
    FormatChoices framing = choices;
    framing.records = -1;  // `records` is the path of the records here, not a delimiter
    FrameRecords(given, framing, layout);
    layout.split = FieldSplit::None;
    layout.document = DocumentKind::Json;
}

bool Validate(const Layout& layout, std::string* error) {
    size_t at;
    for (const FieldDecl& f : layout.fields) {
        if (!IsValidUtf8(f.name, at)) {
            if (error) *error = "field name is not valid UTF-8";
            return false;
        }
    }
    return true;
}

void AppendString(std::string& out, std::string_view s) {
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

class JsonWriter final : public ByteWriter {
public:
    JsonWriter(const Layout& layout, bool lines) : ByteWriter(Unframed(layout), Check(layout)), lines_(lines) {}

private:
    static Layout Unframed(const Layout& layout) {
        Layout l = layout;
        l.record = RecordKind::Whole;  // the writer ends its records itself
        return l;
    }
    static std::string Check(const Layout& layout) {
        std::string error;
        if (!layout.recordPath.empty() || !layout.explodePath.empty())
            return "records and explode say where an input's records are; an output writes them as given";
        return Validate(layout, &error) ? std::string() : error;
    }

    void BeginDocument() override {
        if (!lines_) out_ += "[";
    }
    void EndDocument() override {
        if (!lines_) out_ += records_ ? "\n]\n" : "]\n";
    }

    bool WriteRecord(const Value* values, size_t count) override {
        out_ += lines_ ? "{" : records_ ? ",\n{" : "\n{";
        for (size_t k = 0; k < count; ++k) {
            if (k) out_.push_back(',');
            const std::string& name = FieldName(k);
            AppendString(out_, name.empty() ? "field" + std::to_string(k + 1) : name);
            out_.push_back(':');
            const Value& v = values[k];
            switch (v.type()) {
                case ValueType::Null: out_ += "null"; break;
                case ValueType::Boolean:
                case ValueType::Integer:
                case ValueType::Decimal: v.appendTo(out_); break;
                case ValueType::Text: {
                    size_t bad;
                    if (!IsValidUtf8(v.rawBytes(), bad))
                        return Fail(k + 1, "the text is not valid UTF-8 (byte " + std::to_string(bad + 1) + ")");
                    AppendString(out_, v.rawBytes());
                    break;
                }
                default:  // dates and times as ISO strings, binary in hexadecimal
                    scratch_.clear();
                    v.appendTo(scratch_);
                    AppendString(out_, scratch_);
            }
        }
        out_ += lines_ ? "}\n" : "}";
        return true;
    }

    bool lines_;
    std::string scratch_;
};

std::unique_ptr<FormatWriter> MakeWriter(const Layout& layout) { return MakeJsonWriter(layout, false); }

}  // namespace

const FormatOptionDef kJsonExplodeOption = {
    "explode", OptionValue::Text,
    [](const FormatOptionGiven& given, int, Layout& layout, FormatChoices&, std::string& error) {
        layout.explodePath = given.text;
        std::vector<JsonPathStep> steps;
        return ParseJsonPath(given.text, steps, error);
    }};

std::unique_ptr<FormatWriter> MakeJsonWriter(const Layout& layout, bool lines) {
    return std::make_unique<JsonWriter>(layout, lines);
}

const FormatDef& JsonFormat() {
    static const FormatDef def = {
        "json", {&kRecordPath, &kJsonExplodeOption}, Finish, Validate, nullptr, MakeJsonReader, MakeWriter, true, true,
        nullptr, CheckJsonFieldPath,
    };
    return def;
}

}  // namespace zelengine
