// Adapter command lines (docs/adapters.md): key=value pairs separated by
// blanks, keys in any case; a value that holds blanks or quotes stands in
// double (or single) quotes, inside which a backslash escapes the enclosing
// quote and the backslash itself.
#ifndef ZELRUN_COMMAND_LINE_H
#define ZELRUN_COMMAND_LINE_H

#include <string>

// `value` bare when it can be, else in double quotes with its double quotes and backslashes escaped.
std::string ZelrunQuoteValue(const std::string& value);

// The value of `key` in `commandLine` (unquoted), or "" when it is absent.
std::string ZelrunCommandLineValue(const std::string& commandLine, const std::string& key);

#endif
