// The data layout of a card: how its bytes split into records and fields,
// and the type of each field. Filled by the map compiler from a card's
// `format` and `field` declarations; read by the record readers and writers.
#ifndef ZEL_ENGINE_PLATAPI_LAYOUT_H
#define ZEL_ENGINE_PLATAPI_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platapi/types/field.h"

namespace zelengine {

struct FormatDef;  // format.h

// How a card's data splits into records.
enum class RecordKind {
    Lines,        // records end at "\n" (a "\r" before it is dropped)
    Whole,        // all the data is one record
    Delimited,    // records end at `delimiter`
    FixedLength,  // every record is `recordLength` bytes
};

// How a record splits into fields.
enum class FieldSplit {
    None,        // the record is one field
    Separator,   // fields end at `separator`, no quoting
    Csv,         // RFC 4180 with `separator` and `quote`
    FixedWidth,  // fields at their start and width
};

// What a csv input does with a record of more or fewer fields than the
// header or the declarations.
enum class Ragged : uint8_t {
    Reject,    // the record is a reject
    Pad,       // missing fields are null; a record with more is a reject
    Truncate,  // fields past the last are dropped; a record with fewer is a reject
    Both,      // pads and truncates
};

// What an output card writes around its records.
enum class DocumentKind { Records, Json, Xml };

struct Layout {
    // The format the card declares (a row of the format table, format.h);
    // null in a layout made by hand, whose format FormatOf() infers.
    const FormatDef* format = nullptr;
    RecordKind record = RecordKind::Lines;
    std::string delimiter = "\n";  // Delimited: the record delimiter, escapes resolved
    size_t recordLength = 0;       // FixedLength
    FieldSplit split = FieldSplit::None;
    std::string separator = ",";
    char quote = '"';
    bool header = false;  // Csv/Separator: the first record names the fields
    bool skipEmptyRecords = false;  // records of no bytes at all are passed over (not numbered)
    // Csv inputs, each off by default:
    bool lenientQuotes = false;   // a quote in a quoted field that does not close it is text
    Ragged ragged = Ragged::Reject;
    std::string commentPrefix;    // records that start with it are passed over (not numbered)
    bool trim = false;            // blanks (spaces, tabs) around unquoted fields and around quotes go
    char pad = ' ';         // FixedWidth: the filler written around values
    bool trimPad = true;    // FixedWidth: trailing `pad` bytes are taken off fields when read
    // FixedWidth: `at` and `width` count bytes (option `bytes`, and always for
    // records of `length N` bytes) rather than UTF-8 characters.
    bool widthsInBytes = false;
    std::string lineEnd = "\n";  // Lines output: what ends a written record ("\r\n" for some peers)
    DocumentKind document = DocumentKind::Records;
    std::string rootName;    // Xml: document element; Json: unused
    std::string recordName;  // Xml: element of one record
    // Json and Xml inputs: where the records stand in the document (`records
    // "..."`; empty: the document's own array, or its root's children) and
    // the array inside a record whose elements each make a record of their
    // own (`explode "..."`, Json). Fields are read at their paths
    // (FieldDecl::HeaderName(): the `column "..."` text, else the name).
    std::string recordPath;
    std::string explodePath;
    // Inputs: the fields as the map names them (FieldDecl::HeaderName() is the
    // header text they are read by); outputs: named as written (header line,
    // JSON keys, XML elements).
    std::vector<FieldDecl> fields;
};

}  // namespace zelengine

#endif
