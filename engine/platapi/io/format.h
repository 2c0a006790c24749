// The table of data formats, as the function table is of functions: one row
// (FormatDef) per format that a card's `format` declaration names, with its
// options, how they fill the card's Layout, the checks of a layout, and the
// factories of its reader and writer. The compiler, the run and the tests
// learn what a format does only from here.
//
// Adding a format is one file and one row: write `io/format_NAME.cpp` with a
// function `const FormatDef& NameFormat()` that returns its row (see
// format_lines.cpp for a small one), and list it in Formats() in format.cpp.
// engine/README.md says the same for contributors.
#ifndef ZEL_ENGINE_PLATAPI_FORMAT_H
#define ZEL_ENGINE_PLATAPI_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platapi/io/format_writer.h"
#include "platapi/io/layout.h"
#include "platapi/io/reader.h"

namespace zelengine {

// An option as a format declaration writes it: `header` (a flag),
// `length 80` (a number) or `separator ";"` (a text in double quotes).
struct FormatOptionGiven {
    std::string name;
    bool hasValue = false;
    bool isText = false;
    std::string text;
    int64_t number = 0;
};

// What the options of one declaration chose, for the format's last step.
struct FormatChoices {
    int length = -1;   // the index of the `length` option given, or -1
    int records = -1;  // the index of the `records` option given, or -1
    std::string recordsText;
    bool separator = false;    // a `separator` was given
    size_t maxNameBytes = 0;   // the longest name the language allows
};

// A fault of a format declaration found after its options: about option
// `option` (an index into the options given), or the format itself (-1).
struct FormatFault {
    int option = -1;
    std::string message;
};

enum class OptionValue : uint8_t {
    None,    // a flag
    Number,  // a whole number
    Text,    // a text in double quotes
    Word,    // a word (`ragged pad`) or a text in double quotes
};

struct FormatOptionDef {
    const char* name;
    OptionValue value;
    // Sets the option; false with a message when its value does not do.
    // Called only with a value of the right kind (ApplyFormatOption checks).
    bool (*apply)(const FormatOptionGiven& given, int index, Layout& layout, FormatChoices& choices,
                  std::string& error);
};

struct FormatDef {
    const char* name;  // as a format declaration writes it: "csv"
    std::vector<const FormatOptionDef*> options;
    // After the options: checks them together (faults in the order found)
    // and sets the layout's record framing, field split and document.
    void (*finish)(const std::vector<FormatOptionGiven>& given, const FormatChoices& choices, Layout& layout,
                   std::vector<FormatFault>& faults);
    // Whether a layout of this format can be written (names, widths,
    // separators), with the reason. For the writer and its callers.
    bool (*validate)(const Layout& layout, std::string* error);
    // A check of every output field's name, or null when any name does:
    // false with the message.
    bool (*checkFieldName)(const std::string& name, size_t maxNameBytes, std::string& error);
    // The reader of an input card; null for a format that only writes.
    std::unique_ptr<RecordReader> (*makeReader)(const Layout& layout, const ReaderLimits& limits);
    std::unique_ptr<FormatWriter> (*makeWriter)(const Layout& layout);
    // It writes a document around its records (no header or trailer lines).
    bool document;
    // It writes values by their type (numbers as numbers): a card that
    // passes its source's records on converts their declared fields first.
    bool typed;
    // A format of one field per record: the name of that field when the
    // card declares none ("line"); null for formats of many fields.
    const char* singleField;
    // A format whose input fields are read by a path into each record
    // (json, xml) checks a field's path here: false with the message. Null
    // for the formats of columns.
    bool (*checkFieldPath)(const std::string& path, std::string& error) = nullptr;

    bool Reads() const { return makeReader != nullptr; }
    const FormatOptionDef* Option(std::string_view option) const;
};

// Every format, in the order the language's messages list them.
const std::vector<const FormatDef*>& Formats();
// The format named `name` (exact), or null.
const FormatDef* FindFormat(std::string_view name);
// Whether some format takes an option of this name.
bool AnyFormatTakes(std::string_view option);
// The format of a layout: the one the compiler chose, or for a layout made
// by hand the one its document and field split describe.
const FormatDef& FormatOf(const Layout& layout);

// Applies option `index` of a declaration: checks its kind of value, then
// the option's own checks. False with the message of what is wrong.
bool ApplyFormatOption(const FormatOptionDef& option, const FormatOptionGiven& given, int index, Layout& layout,
                       FormatChoices& choices, std::string& error);

// ---- what the formats share (format.cpp) ----

// The options of the formats of records.
extern const FormatOptionDef kHeaderOption;     // header: the first record names the fields
extern const FormatOptionDef kSeparatorOption;  // separator "…": 1 to 16 bytes, no line break
extern const FormatOptionDef kRecordsOption;    // records "…": the record delimiter, 1 to 16 bytes
extern const FormatOptionDef kSkipEmptyOption;  // skip_empty: records of no bytes are passed over

// Records end at the `records` delimiter, after `length` bytes, or at line
// ends (the default).
void FrameRecords(const std::vector<FormatOptionGiven>& given, const FormatChoices& choices, Layout& layout);
// A layout of records is written when CheckRecordLayout() finds nothing.
bool ValidateRecords(const Layout& layout, std::string* error);
// The record reader of every format of records.
std::unique_ptr<RecordReader> MakeRecordReader(const Layout& layout, const ReaderLimits& limits);

}  // namespace zelengine

#endif
