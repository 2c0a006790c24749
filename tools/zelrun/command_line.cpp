/*
 * Writes and reads the key=value form of adapter command lines. The quoting of one function is
 * what the other undoes, so a change to the escapes has to be made in both.
 */
#include "command_line.h"

#include <cctype>

#include "names.h"

std::string ZelrunQuoteValue(const std::string& value) {
    // An empty value is quoted too, so that it stays visible as a value.
    bool plain = !value.empty();
    for (char c : value)
        if (std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '\\') plain = false;
    if (plain) return value;
    std::string quoted = "\"";
    for (char c : value) {
        // A value such as a "b" becomes "a \"b\"". A single quote forces quoting but needs no
        // backslash inside double quotes.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string ZelrunCommandLineValue(const std::string& line, const std::string& key) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != '=' && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        std::string name = line.substr(start, i - start);
        std::string value;
        if (i < line.size() && line[i] == '=') {
            ++i;
            if (i < line.size() && (line[i] == '"' || line[i] == '\'')) {
                char quote = line[i];
                for (++i; i < line.size() && line[i] != quote; ++i) {
                    // A backslash before any other character stays in the value as it is.
                    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == quote || line[i + 1] == '\\')) ++i;
                    value += line[i];
                }
                ++i;
            } else {
                while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) value += line[i++];
            }
        }
        // The first matching key wins, and a key without '=' gives "".
        if (ZelrunSameName(name, key)) return value;
        if (i == start) ++i;
    }
    return std::string();
}
