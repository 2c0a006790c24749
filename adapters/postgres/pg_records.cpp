/*
 * Converts boolean, bytea and timestamp text from PostgreSQL's form to the engine's, and finds CSV
 * record ends in a byte stream. EngineText rewrites a value already fetched, while
 * EngineTextExpression has the server do the conversion in SQL, so the two must agree type by
 * type. RecordScanner works apart from them and carries only its quote state between calls.
 */
#include "pg_records.h"

#include <cctype>
#include <cstring>

namespace zelpg {

std::string EngineText(unsigned oid, const char* text, size_t size) {
    switch (oid) {
    case kOidBool:
        if (size == 1 && text[0] == 't') return "true";
        if (size == 1 && text[0] == 'f') return "false";
        break;
    case kOidBytea:
        // \x0aff becomes 0AFF; text without the prefix is returned unchanged.
        if (size >= 2 && text[0] == '\\' && text[1] == 'x') {
            std::string hex(text + 2, size - 2);
            for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return hex;
        }
        break;
    case kOidTimestamp:
    case kOidTimestampTz: {
        std::string value(text, size);
        // "2024-02-29 13:05:09.25+00": the session's zone is UTC, so the
        // offset says nothing.
        if (oid == kOidTimestampTz && value.size() > 3 && value.compare(value.size() - 3, 3, "+00") == 0)
            value.resize(value.size() - 3);
        // Index 10 follows a ten-character date; a shorter value such as infinity stays as it is.
        if (value.size() > 10 && value[10] == ' ') value[10] = 'T';
        return value;
    }
    default:
        break;
    }
    return std::string(text, size);
}

std::string EngineTextExpression(unsigned oid, const std::string& q) {
    switch (oid) {
    case kOidBool:
        // A null satisfies neither WHEN, and without an ELSE it stays null.
        return "CASE WHEN " + q + " THEN 'true' WHEN NOT " + q + " THEN 'false' END";
    case kOidBytea:
        return "upper(encode(" + q + ", 'hex'))";
    case kOidTimestamp:
        return "replace(" + q + "::text, ' ', 'T')";
    case kOidTimestampTz:
        // AT TIME ZONE yields a timestamp without zone, so no offset needs stripping.
        return "replace((" + q + " AT TIME ZONE 'UTC')::text, ' ', 'T')";
    default:
        return q;
    }
}

size_t RecordScanner::Next(const char* data, size_t size) {
    size_t i = 0;
    while (i < size) {
        if (quoted_) {
            const void* q = std::memchr(data + i, '"', size - i);
            // A line feed in the last byte returns size, so only size + 1 can mean no end; quoted_
            // stays set for the next piece.
            if (!q) return size + 1;
            i = static_cast<size_t>(static_cast<const char*>(q) - data) + 1;
            quoted_ = false;  // a doubled quote opens again at once
            continue;
        }
        // Outside quotes only '"' and '\n' matter.
        const char* p = data + i;
        const char* end = data + size;
        while (p < end && *p != '"' && *p != '\n') ++p;
        if (p == end) return size + 1;
        i = static_cast<size_t>(p - data) + 1;
        if (*p == '\n') return i;
        quoted_ = true;
    }
    return size + 1;
}

}  // namespace zelpg
