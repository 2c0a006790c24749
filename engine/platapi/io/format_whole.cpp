// format whole: all the data is one record of one field.
#include "platapi/io/format.h"
#include "platapi/io/format_single.h"

namespace zelengine {

namespace {

void Finish(const std::vector<FormatOptionGiven>&, const FormatChoices&, Layout& layout, std::vector<FormatFault>&) {
    layout.record = RecordKind::Whole;
    layout.split = FieldSplit::None;
}

}  // namespace

const FormatDef& WholeFormat() {
    static const FormatDef def = {
        "whole", {}, Finish, ValidateRecords, nullptr, MakeRecordReader, MakeSingleFieldWriter, false, false, "data",
    };
    return def;
}

}  // namespace zelengine
