// format fixed: fields at their start and width; records end at line ends,
// at the `records` delimiter, or are `length` bytes each. Numbers are
// written right-aligned, everything else left-aligned, filled with `pad`;
// a value wider than its field is refused, never cut.
#include <cstring>

#include "platapi/io/format.h"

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

const FormatOptionDef kLength = {"length", OptionValue::Number, ApplyLength};
const FormatOptionDef kPad = {"pad", OptionValue::Text, ApplyPad};
const FormatOptionDef kKeepPad = {"keep_pad", OptionValue::None, ApplyKeepPad};

void Finish(const std::vector<FormatOptionGiven>& given, const FormatChoices& choices, Layout& layout,
            std::vector<FormatFault>& faults) {
    if (choices.length >= 0 && choices.records >= 0)
        faults.push_back({choices.records, "a fixed format has either 'length' or 'records', not both"});
    FrameRecords(given, choices, layout);
    layout.split = FieldSplit::FixedWidth;
}

class FixedWriter final : public ByteWriter {
public:
    explicit FixedWriter(const Layout& layout) : ByteWriter(layout, CheckRecordLayout(layout)) {
        for (const FieldDecl& f : layout_.fields) length_ = std::max(length_, f.start + f.width);
        if (layout_.record == RecordKind::FixedLength) length_ = layout_.recordLength;
    }

private:
    bool WriteRecord(const Value* values, size_t count) override {
        size_t start = out_.size();
        out_.append(length_, layout_.pad);
        for (size_t k = 0; k < count; ++k) {
            const FieldDecl& f = layout_.fields[k];
            const Value& v = values[k];
            std::string_view text = TextOf(v);
            if (text.size() > f.width)
                return Fail(k + 1, std::to_string(text.size()) + " bytes do not fit its width of " + std::to_string(f.width));
            if (!CheckPlain(k, text)) return false;
            bool right = isNumeric(v.type());
            size_t at = f.start + (right ? f.width - text.size() : 0);
            if (!text.empty()) std::memcpy(&out_[start + at], text.data(), text.size());
        }
        out_ += Terminator();
        return true;
    }

    size_t length_ = 0;
};

std::unique_ptr<FormatWriter> MakeWriter(const Layout& layout) { return std::make_unique<FixedWriter>(layout); }

}  // namespace

const FormatDef& FixedFormat() {
    static const FormatDef def = {
        "fixed",
        {&kLength, &kRecordsOption, &kPad, &kKeepPad, &kSkipEmptyOption},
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
