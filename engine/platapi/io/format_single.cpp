/*
 * Writes a record as the plain text of its one value and the terminator, without quoting, so a
 * value that CheckPlain refuses fails the record.
 */
#include "platapi/io/format_single.h"

namespace zelengine {

namespace {

class SingleFieldWriter final : public ByteWriter {
public:
    explicit SingleFieldWriter(const Layout& layout) : ByteWriter(layout, CheckRecordLayout(layout)) {}

private:
    bool WriteRecord(const Value* values, size_t count) override {
        // Field 0 blames the whole record. A count of 0 passes and writes just the terminator.
        if (count > 1) return Fail(0, std::to_string(count) + " values for a record of one field");
        if (count == 1) {
            std::string_view text = TextOf(values[0]);
            if (!CheckPlain(0, text)) return false;
            out_.append(text);
        }
        out_ += Terminator();
        return true;
    }
};

}  // namespace

std::unique_ptr<FormatWriter> MakeSingleFieldWriter(const Layout& layout) {
    return std::make_unique<SingleFieldWriter>(layout);
}

}  // namespace zelengine
