// What the formats json and jsonl share: the reader of JSON records, the
// writer of JSON objects and the paths that fields are read at.
//
// Paths: keys joined by '.' ("address.city"), an array element by its index
// from 0 ("phones[0].number"), a key that holds '.', '[' or ']' in brackets
// and single quotes ("meta['content.type']", a quote in it doubled).
//
// A record is a JSON object. A field's value is the member at its path: a
// string unescaped, a number as its text exactly as written (so that a
// decimal field reads it without binary floating point), true and false as
// those words, an object or array as its JSON text; null and a missing
// member give a null field. With an `explode` path, every element of the
// array there makes a record of its own: fields whose path starts with the
// explode path read the element (the explode path alone: the element
// itself), the others the record around it; an empty or missing array gives
// one record whose element fields are null.
#ifndef ZEL_ENGINE_PLATAPI_JSON_IO_H
#define ZEL_ENGINE_PLATAPI_JSON_IO_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platapi/io/format.h"
#include "platapi/io/format_writer.h"
#include "platapi/io/layout.h"
#include "platapi/io/reader.h"

namespace zelengine {

struct JsonPathStep {
    std::string key;
    int64_t index = -1;  // an array element (key empty), else -1
};

// False with the reason when `path` is not a path (see above).
bool ParseJsonPath(const std::string& path, std::vector<JsonPathStep>& steps, std::string& error);
// The same, as a format's table row checks a field's path.
bool CheckJsonFieldPath(const std::string& path, std::string& error);

// format json: the records are the elements of the array that is the
// document (or stands at layout.recordPath in it), streamed element by
// element; a document that is one object is one record.
std::unique_ptr<RecordReader> MakeJsonReader(const Layout& layout, const ReaderLimits& limits);
// format jsonl: one document per line; blank lines are passed over.
std::unique_ptr<RecordReader> MakeJsonLinesReader(const Layout& layout, const ReaderLimits& limits);

// explode "path": a record of every element of the array at the path.
extern const FormatOptionDef kJsonExplodeOption;

// Objects named by the fields: inside an array (json) or one a line (jsonl).
std::unique_ptr<FormatWriter> MakeJsonWriter(const Layout& layout, bool lines);

}  // namespace zelengine

#endif
