// format lines: one field per record, records end at a line end ("\n"; a
// "\r" before it is dropped when read) or at the `records` delimiter.
#include "platapi/io/format.h"
#include "platapi/io/format_single.h"

namespace zelengine {

namespace {

void Finish(const std::vector<FormatOptionGiven>& given, const FormatChoices& choices, Layout& layout,
            std::vector<FormatFault>&) {
    FrameRecords(given, choices, layout);
    layout.split = FieldSplit::None;
}

}  // namespace

const FormatDef& LinesFormat() {
    static const FormatDef def = {
        "lines",
        {&kRecordsOption, &kSkipEmptyOption},
        Finish,
        ValidateRecords,
        nullptr,
        MakeRecordReader,
        MakeSingleFieldWriter,
        false,
        false,
        "line",
    };
    return def;
}

}  // namespace zelengine
