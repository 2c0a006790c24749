// format jsonl (JSON Lines): one JSON object a line. On inputs every line
// that holds something is a record (json_io.h: fields at their paths,
// `explode "path"` making a record of every element of an array in it); on
// outputs every record is one object, named by the fields, and a line end.
#include "platapi/io/format.h"
#include "platapi/io/json_io.h"

namespace zelengine {

namespace {

void Finish(const std::vector<FormatOptionGiven>&, const FormatChoices&, Layout& layout, std::vector<FormatFault>&) {
    layout.record = RecordKind::Lines;
    layout.delimiter = "\n";
    layout.split = FieldSplit::None;
    layout.document = DocumentKind::Json;
}

bool Validate(const Layout& layout, std::string* error) {
    size_t at;
    for (const FieldDecl& f : layout.fields)
        if (!IsValidUtf8(f.name, at)) {
            if (error) *error = "field name is not valid UTF-8";
            return false;
        }
    return true;
}

std::unique_ptr<FormatWriter> MakeWriter(const Layout& layout) { return MakeJsonWriter(layout, true); }

}  // namespace

const FormatDef& JsonLinesFormat() {
    static const FormatDef def = {
        "jsonl", {&kJsonExplodeOption}, Finish, Validate, nullptr, MakeJsonLinesReader, MakeWriter, true, true,
        nullptr, CheckJsonFieldPath,
    };
    return def;
}

}  // namespace zelengine
