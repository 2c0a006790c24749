// The declared type of a field and its declaration as the map gives it:
// what a value converter needs to read and write one field.
#ifndef ZEL_ENGINE_PLATAPI_TYPES_FIELD_H
#define ZEL_ENGINE_PLATAPI_TYPES_FIELD_H

#include <cstddef>
#include <string>

namespace zelengine {

enum class FieldType { Text, Integer, Decimal, Date, Binary };

struct FieldDecl {
    std::string name;
    FieldType type = FieldType::Text;
    int precision = 0;   // decimal: total digits
    int scale = 0;       // decimal: digits after the point
    std::string format;  // date/time: the pattern, e.g. "YYYY-MM-DD"
    size_t start = 0;    // fixed width: 0-based byte offset in the record
    size_t width = 0;    // fixed width: bytes
    int line = 0;        // where the field was declared in the map file
    int column = 0;
    // Inputs whose first record is a header line: the field reads the column
    // whose header text is `headerName` (when hasHeaderName; else its name),
    // or, when headerColumn > 0, that column (from 1) whatever its header says.
    bool hasHeaderName = false;
    std::string headerName;
    size_t headerColumn = 0;

    const std::string& HeaderName() const { return hasHeaderName ? headerName : name; }
};

}  // namespace zelengine

#endif
