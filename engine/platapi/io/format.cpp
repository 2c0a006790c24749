/*
 * Holds the table of formats, the lookups in it, and the options and helpers that the formats of
 * records share. A declaration's options go one by one through ApplyFormatOption, which checks the
 * kind of value and then calls the option's own function. That function writes to the Layout at
 * once or leaves its choice in FormatChoices, where FrameRecords later turns it into record
 * framing. ValidateRecords and MakeRecordReader have the signatures of a FormatDef's `validate`
 * and `makeReader`, so a row can point straight to them.
 */
#include "platapi/io/format.h"

namespace zelengine {

// The formats, one file each; a new format is one more row here.
const FormatDef& CsvFormat();        // format_csv.cpp
const FormatDef& DelimitedFormat();  // format_delimited.cpp
const FormatDef& FixedFormat();      // format_fixed.cpp
const FormatDef& LinesFormat();      // format_lines.cpp
const FormatDef& WholeFormat();      // format_whole.cpp
const FormatDef& JsonFormat();       // format_json.cpp
const FormatDef& JsonLinesFormat();  // format_jsonl.cpp
const FormatDef& XmlFormat();        // format_xml.cpp

const std::vector<const FormatDef*>& Formats() {
    // Built on the first call and then shared; it holds pointers, so each format function must
    // return a row that lives as long as the program.
    static const std::vector<const FormatDef*> formats = {
        &CsvFormat(), &DelimitedFormat(), &FixedFormat(), &LinesFormat(), &WholeFormat(), &JsonFormat(), &JsonLinesFormat(),
        &XmlFormat(),
    };
    return formats;
}

const FormatOptionDef* FormatDef::Option(std::string_view option) const {
    for (const FormatOptionDef* o : options)
        if (option == o->name) return o;
    return nullptr;
}

const FormatDef* FindFormat(std::string_view name) {
    for (const FormatDef* f : Formats())
        if (name == f->name) return f;
    return nullptr;
}

bool AnyFormatTakes(std::string_view option) {
    for (const FormatDef* f : Formats())
        if (f->Option(option)) return true;
    return false;
}

const FormatDef& FormatOf(const Layout& layout) {
    // The compiler's choice wins. Without it the document kind is looked at first, then the field
    // split, then the record kind, so a layout made by hand as Json yields JsonFormat, not
    // JsonLinesFormat.
    if (layout.format) return *layout.format;
    switch (layout.document) {
        case DocumentKind::Json: return JsonFormat();
        case DocumentKind::Xml: return XmlFormat();
        case DocumentKind::Records: break;
    }
    switch (layout.split) {
        case FieldSplit::Csv: return CsvFormat();
        case FieldSplit::Separator: return DelimitedFormat();
        case FieldSplit::FixedWidth: return FixedFormat();
        case FieldSplit::None: break;
    }
    return layout.record == RecordKind::Whole ? WholeFormat() : LinesFormat();
}

// `error` must be empty on entry, since the result is true only when it is still empty at the end.
bool ApplyFormatOption(const FormatOptionDef& option, const FormatOptionGiven& given, int index, Layout& layout,
                       FormatChoices& choices, std::string& error) {
    switch (option.value) {
        case OptionValue::None:
            if (given.hasValue) error = "format option '" + given.name + "' takes no value";
            break;
        case OptionValue::Number: break;  // the option says what it needs
        case OptionValue::Word:
            // Empty text is refused only for a bare word; an empty text in quotes passes here and
            // is left to the option's own check.
            if (!given.hasValue || (!given.isText && given.text.empty())) {
                error = "format option '" + given.name + "' needs a word, e.g. '" + given.name + " " +
                        (given.name == "ragged" ? "pad" : "lenient") + "'";
                return false;
            }
            break;
        case OptionValue::Text:
            if (!given.hasValue || !given.isText) {
                error = "format option '" + given.name + "' needs a text in double quotes";
                return false;
            }
            break;
    }
    bool applied = option.apply(given, index, layout, choices, error);
    return applied && error.empty();
}

// ---- the options of the formats of records ----

namespace {

bool ApplyHeader(const FormatOptionGiven&, int, Layout& layout, FormatChoices&, std::string&) {
    layout.header = true;
    return true;
}

bool ApplySeparator(const FormatOptionGiven& given, int, Layout& layout, FormatChoices& choices, std::string& error) {
    // Noted before the checks, so a refused separator still counts as given.
    choices.separator = true;
    layout.separator = given.text;
    // The limit counts bytes, not characters, so a separator of multi-byte characters reaches it
    // sooner.
    if (given.text.empty() || given.text.size() > 16) {
        error = "the separator is 1 to 16 bytes";
        return false;
    }
    if (given.text.find_first_of("\r\n") != std::string::npos) {
        error = "the separator cannot hold a line break";
        return false;
    }
    return true;
}

bool ApplyRecords(const FormatOptionGiven& given, int index, Layout&, FormatChoices& choices, std::string& error) {
    if (given.text.empty() || given.text.size() > 16) {
        error = "the record delimiter is 1 to 16 bytes, e.g. \"\\r\\n\" or \";\"";
        return false;
    }
    // Only the choice is kept here; FrameRecords sets the layout after all options are read. If
    // the option is given twice, the later one stands.
    choices.records = index;
    choices.recordsText = given.text;
    return true;
}

bool ApplySkipEmpty(const FormatOptionGiven&, int, Layout& layout, FormatChoices&, std::string&) {
    layout.skipEmptyRecords = true;
    return true;
}

}  // namespace

// These rows are declared extern in the header, so the formats in other files point to the same
// objects.
const FormatOptionDef kHeaderOption = {"header", OptionValue::None, ApplyHeader};
const FormatOptionDef kSeparatorOption = {"separator", OptionValue::Text, ApplySeparator};
const FormatOptionDef kRecordsOption = {"records", OptionValue::Text, ApplyRecords};
const FormatOptionDef kSkipEmptyOption = {"skip_empty", OptionValue::None, ApplySkipEmpty};

// A `records` delimiter takes precedence over `length`, and line ends apply when neither was
// given. Only the first case sets lineEnd; the others leave the layout's own.
void FrameRecords(const std::vector<FormatOptionGiven>& given, const FormatChoices& choices, Layout& layout) {
    if (choices.records >= 0) {
        layout.record = RecordKind::Delimited;
        layout.delimiter = choices.recordsText;
        layout.lineEnd = choices.recordsText;
    } else if (choices.length >= 0) {
        layout.record = RecordKind::FixedLength;
        // choices.length is a position, not the length itself: with `header` and then `length 80`
        // it is 1, and given[1].number supplies the 80. The number must already be known not to be
        // negative, as the cast would turn it into a huge length.
        layout.recordLength = static_cast<size_t>(given[static_cast<size_t>(choices.length)].number);
    } else {
        layout.record = RecordKind::Lines;
        layout.delimiter = "\n";
    }
}

bool ValidateRecords(const Layout& layout, std::string* error) {
    std::string why = CheckRecordLayout(layout);
    if (why.empty()) return true;
    // The reason is optional: a caller that needs only the answer may pass null.
    if (error) *error = why;
    return false;
}

std::unique_ptr<RecordReader> MakeRecordReader(const Layout& layout, const ReaderLimits& limits) {
    return std::make_unique<RecordReader>(layout, limits);
}

}  // namespace zelengine
