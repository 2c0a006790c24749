// format fixed: fields at their start and width; records end at line ends,
// at the `records` delimiter, or are `length` bytes each. Numbers are
// written right-aligned, everything else left-aligned, filled with `pad`;
// a value wider than its field is refused, never cut.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platapi/io/format.h"

#include "common/counted.h"
#include "platapi/types/utf8.h"

namespace zelengine {

namespace {

bool ApplyLength(const FormatOptionGiven& given, int index, Layout&, FormatChoices& choices, std::string& error) {
    if (!given.hasValue || given.isText || given.number < 1 || given.number > (1 << 24)) {
        error = "'length' needs the record length in bytes (1 to 16777216)";
        return false;
    }
    choices.length = index;
    return true;
}

bool ApplyPad(const FormatOptionGiven& given, int, Layout& layout, FormatChoices&, std::string& error) {
    if (given.text.size() != 1) {
        error = "the pad of fixed-width fields is one character (byte), e.g. \"0\"";
        return false;
    }
    layout.pad = given.text[0];
    return true;
}

bool ApplyKeepPad(const FormatOptionGiven&, int, Layout& layout, FormatChoices&, std::string&) {
    layout.trimPad = false;
    return true;
}

bool ApplyBytes(const FormatOptionGiven&, int, Layout& layout, FormatChoices&, std::string&) {
    layout.widthsInBytes = true;
    return true;
}

const FormatOptionDef kLength = {"length", OptionValue::Number, ApplyLength};
const FormatOptionDef kBytes = {"bytes", OptionValue::None, ApplyBytes};
const FormatOptionDef kPad = {"pad", OptionValue::Text, ApplyPad};
const FormatOptionDef kKeepPad = {"keep_pad", OptionValue::None, ApplyKeepPad};

void Finish(const std::vector<FormatOptionGiven>& given, const FormatChoices& choices, Layout& layout,
            std::vector<FormatFault>& faults) {
    if (choices.length >= 0 && choices.records >= 0)
        faults.push_back({choices.records, "a fixed format has either 'length' or 'records', not both"});
    FrameRecords(given, choices, layout);
    layout.split = FieldSplit::FixedWidth;
    // Records of a length in bytes are cut in bytes, and so are their fields.
    if (layout.record == RecordKind::FixedLength) layout.widthsInBytes = true;
}

class FixedWriter final : public ByteWriter {
public:
    explicit FixedWriter(const Layout& layout) : ByteWriter(layout, CheckRecordLayout(layout)) {
        for (const FieldDecl& f : layout_.fields) length_ = std::max(length_, f.start + f.width);
        if (layout_.record == RecordKind::FixedLength) length_ = layout_.recordLength;
        // Written from left to right, in characters, whatever their order of declaration.
        for (size_t k = 0; k < layout_.fields.size(); ++k) order_.push_back(k);
        std::sort(order_.begin(), order_.end(),
                  [&](size_t a, size_t b) { return layout_.fields[a].start < layout_.fields[b].start; });
    }

private:
    bool WriteRecord(const Value* values, size_t count) override {
        if (!layout_.widthsInBytes) return WriteInCharacters(values, count);
        size_t start = out_.size();
        out_.append(length_, layout_.pad);
        for (size_t k = 0; k < count; ++k) {
            const FieldDecl& f = layout_.fields[k];
            const Value& v = values[k];
            std::string_view text = TextOf(v);
            if (text.size() > f.width)
                return Fail(k + 1, Counted(text.size(), "byte") + " do not fit its width of " + std::to_string(f.width));
            if (!CheckPlain(k, text)) return false;
            bool right = isNumeric(v.type());
            size_t at = f.start + (right ? f.width - text.size() : 0);
            if (!text.empty()) std::memcpy(&out_[start + at], text.data(), text.size());
        }
        out_ += Terminator();
        return true;
    }

    // Positions and widths in characters: the record is written from left
    // to right (the fields do not overlap), each value filled with `pad` to
    // its width in characters.
    bool WriteInCharacters(const Value* values, size_t count) {
        // Every value is checked first, in the order of the fields, so that a
        // refused record writes nothing and names its first bad field.
        chars_.resize(count);
        for (size_t k = 0; k < count; ++k) {
            std::string_view text = TextOf(values[k]);
            chars_[k] = Utf8Count(text);
            if (chars_[k] > layout_.fields[k].width)
                return Fail(k + 1, Counted(chars_[k], "character") + " do not fit its width of " +
                                       std::to_string(layout_.fields[k].width));
            if (!CheckPlain(k, text)) return false;
        }
        size_t column = 0;  // characters written so far
        for (size_t k : order_) {
            if (k >= count) continue;
            const FieldDecl& f = layout_.fields[k];
            const Value& v = values[k];
            std::string_view text = TextOf(v);  // the same text again (TextOf may reuse its scratch)
            out_.append(f.start - column, layout_.pad);
            bool right = isNumeric(v.type());
            if (right) out_.append(f.width - chars_[k], layout_.pad);
            out_.append(text.data(), text.size());
            if (!right) out_.append(f.width - chars_[k], layout_.pad);
            column = f.start + f.width;
        }
        if (column < length_) out_.append(length_ - column, layout_.pad);
        out_ += Terminator();
        return true;
    }

    size_t length_ = 0;
    std::vector<size_t> order_;  // the fields by their start, set once
    std::vector<size_t> chars_;  // each value's length in characters
};

std::unique_ptr<FormatWriter> MakeWriter(const Layout& layout) { return std::make_unique<FixedWriter>(layout); }

}  // namespace

const FormatDef& FixedFormat() {
    static const FormatDef def = {
        "fixed",
        {&kLength, &kRecordsOption, &kPad, &kKeepPad, &kBytes, &kSkipEmptyOption},
        Finish,
        ValidateRecords,
        nullptr,
        MakeRecordReader,
        MakeWriter,
        false,
        false,
        nullptr,
    };
    return def;
}

}  // namespace zelengine
