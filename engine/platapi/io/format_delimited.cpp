// format delimited: fields separated by a separator of 1 to 16 bytes, with
// no quoting (a value that holds the separator cannot be written).
#include "platapi/io/format.h"

namespace zelengine {

namespace {

void Finish(const std::vector<FormatOptionGiven>& given, const FormatChoices& choices, Layout& layout,
            std::vector<FormatFault>& faults) {
    // Tests whether the option was given, not what layout.separator holds.
    if (!choices.separator)
        faults.push_back({-1, "format delimited needs a separator, e.g. 'format delimited separator \"|\"'"});
    FrameRecords(given, choices, layout);
    // With this value CheckRecordLayout refuses an empty separator, and also a field name that
    // holds the separator when a header is written.
    layout.split = FieldSplit::Separator;
}

class DelimitedWriter final : public ByteWriter {
public:
    explicit DelimitedWriter(const Layout& layout) : ByteWriter(layout, CheckRecordLayout(layout)) {}

private:
    void BeginDocument() override { WriteHeaderRecord(); }  // the layout's check made sure the names fit

    // A failure can leave earlier fields of the record in out_; WriteBatch cuts them off again.
    bool WriteRecord(const Value* values, size_t count) override {
        const std::string& sep = layout_.separator;
        for (size_t k = 0; k < count; ++k) {
            if (k) out_ += sep;
            std::string_view text = TextOf(values[k]);
            // The separator is not empty here, or find would match at 0 in every value. With "||"
            // the value a|b passes and a||b fails. Fail counts fields from 1, hence k + 1, while
            // CheckPlain takes k itself.
            if (text.find(sep) != std::string_view::npos)
                return Fail(k + 1, "the value holds the field separator, which this format cannot quote");
            if (!CheckPlain(k, text)) return false;
            out_.append(text);
        }
        out_ += Terminator();
        return true;
    }
};

std::unique_ptr<FormatWriter> MakeWriter(const Layout& layout) { return std::make_unique<DelimitedWriter>(layout); }

}  // namespace

// One definition, built on the first call and returned by reference from then on.
const FormatDef& DelimitedFormat() {
    static const FormatDef def = {
        "delimited",
        {&kHeaderOption, &kSeparatorOption, &kRecordsOption, &kSkipEmptyOption},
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
