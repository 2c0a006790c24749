/*
 * Turns a text of key=value pairs into a list of entries and answers typed questions about it.
 * Parse has to succeed first; the checks and getters then look keys up without regard to case,
 * mostly through Find. Methods that can fail return false and put a message in the error string,
 * which may be null. Quote and Pair work the other way and write values in a form that Parse reads
 * back unchanged.
 */
#include "common/cmdline.h"

#include <cerrno>
#include <cstdlib>

namespace zelengine {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Plain ASCII ranges: the result does not depend on the locale, and negative char values are
// simply no match.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsKeyChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '-' || c == '.'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// Offsets count from 0 inside the parser but from 1 in messages: offset 0 is reported as position
// 1.
std::string At(size_t position) { return "position " + std::to_string(position + 1) + ": "; }

}  // namespace

// Entries are collected in a local list and stored only at the end, so a failed parse leaves the
// object empty, with neither the old entries nor half of the new ones.
bool CommandLine::Parse(std::string_view text, std::string* error) {
    entries_.clear();
    std::vector<Entry> entries;
    auto fail = [&](size_t position, const std::string& what) {
        if (error) *error = "command line " + At(position) + what;
        return false;
    };
    size_t i = 0;
    const size_t n = text.size();
    while (true) {
        while (i < n && IsBlank(text[i])) ++i;
        if (i >= n) break;
        const size_t keyStart = i;
        if (!IsLetter(text[i])) return fail(i, std::string("a key must start with a letter, found '") + text[i] + "'");
        while (i < n && IsKeyChar(text[i])) ++i;
        // Stored in lower case, so the plain comparison in the duplicate check below also catches
        // Key=1 key=2.
        std::string key = LowerCopy(text.substr(keyStart, i - keyStart));
        // The '=' must touch the key: "a =1" fails here as a key without a value, while "a$b=1" is
        // reported for its '$'.
        if (i >= n || text[i] != '=') {
            if (i < n && !IsBlank(text[i]))
                return fail(i, std::string("unexpected '") + text[i] + "' in the key '" + key + "'");
            return fail(i, "the key '" + key + "' has no '=' and value");
        }
        ++i;  // '='
        std::string value;
        if (i < n && (text[i] == '"' || text[i] == '\'')) {
            const char quote = text[i];
            const size_t open = i++;
            bool closed = false;
            while (i < n) {
                char c = text[i];
                // A backslash escapes only the quote in use or another backslash; before anything
                // else it is an ordinary character, so "C:\temp" keeps it.
                if (c == '\\' && i + 1 < n && (text[i + 1] == quote || text[i + 1] == '\\')) {
                    value += text[i + 1];
                    i += 2;
                    continue;
                }
                if (c == quote) {
                    closed = true;
                    ++i;
                    break;
                }
                value += c;
                ++i;
            }
            // Reports where the quote was opened, since i is already at the end of the text.
            if (!closed) return fail(open, "the value of '" + key + "' has no closing quote");
            if (i < n && !IsBlank(text[i]))
                return fail(i, "a blank must follow the closing quote of the value of '" + key + "'");
        } else {
            // Backslashes have no special meaning here, and the value may be empty: "a= b=1" gives
            // a an empty value.
            const size_t start = i;
            while (i < n && !IsBlank(text[i])) {
                if (text[i] == '"' || text[i] == '\'')
                    return fail(i, "a quote inside the unquoted value of '" + key +
                                       "': quote the whole value (key=\"...\")");
                ++i;
            }
            value.assign(text.substr(start, i - start));
        }
        for (const Entry& e : entries)
            if (e.key == key) return fail(keyStart, "the key '" + key + "' is given twice");
        entries.push_back(Entry{std::move(key), std::move(value)});
    }
    entries_ = std::move(entries);
    return true;
}

// Returns null for an absent key, which differs from a key with an empty value. The pointer leads
// into entries_ and must not be used after another Parse.
const std::string* CommandLine::Find(std::string_view key) const {
    for (const Entry& e : entries_)
        if (SameIgnoringCase(e.key, key)) return &e.value;
    return nullptr;
}

bool CommandLine::CheckKeys(std::initializer_list<const char*> known, std::string* error) const {
    for (const Entry& e : entries_) {
        bool found = false;
        for (const char* k : known)
            if (SameIgnoringCase(e.key, k)) found = true;
        if (!found) {
            if (error) {
                std::string list;
                for (const char* k : known) {
                    if (!list.empty()) list += ", ";
                    list += k;
                }
                *error = "unknown option '" + e.key + "' in the command line (known: " + list + ")";
            }
            return false;
        }
    }
    return true;
}

// An empty value counts as missing, so "key=" does not satisfy it.
bool CommandLine::Require(std::string_view key, std::string* error) const {
    const std::string* v = Find(key);
    if (v && !v->empty()) return true;
    if (error) *error = "the command line needs " + std::string(key) + "=...";
    return false;
}

// The fallback applies only when the key is absent; an empty or unknown word is an error and
// leaves *out untouched.
bool CommandLine::GetBool(std::string_view key, bool fallback, bool* out, std::string* error) const {
    const std::string* v = Find(key);
    if (!v) {
        *out = fallback;
        return true;
    }
    for (const char* yes : {"yes", "true", "on", "1"})
        if (SameIgnoringCase(*v, yes)) {
            *out = true;
            return true;
        }
    for (const char* no : {"no", "false", "off", "0"})
        if (SameIgnoringCase(*v, no)) {
            *out = false;
            return true;
        }
    if (error) *error = "the option " + std::string(key) + "='" + *v + "' must be yes or no";
    return false;
}

// The fallback is passed on without being compared with max.
bool CommandLine::GetUnsigned(std::string_view key, unsigned long long fallback, unsigned long long max,
                              unsigned long long* out, std::string* error) const {
    const std::string* v = Find(key);
    if (!v) {
        *out = fallback;
        return true;
    }
    // strtoull would also take leading blanks and a sign, and turn "-1" into a huge number, so
    // only digits are let through. Twenty is the length of the largest 64-bit value,
    // 18446744073709551615.
    bool digits = !v->empty() && v->size() <= 20;
    for (char c : *v) digits = digits && IsDigit(c);
    if (digits) {
        // strtoull sets errno on overflow but does not clear it on success. Twenty digits can
        // still overflow, as twenty nines do.
        errno = 0;
        unsigned long long n = std::strtoull(v->c_str(), nullptr, 10);
        if (errno == 0 && n <= max) {
            *out = n;
            return true;
        }
    }
    if (error)
        *error = "the option " + std::string(key) + "='" + *v + "' must be a whole number from 0 to " +
                 std::to_string(max);
    return false;
}

std::string CommandLine::Quote(std::string_view value) {
    bool bare = !value.empty();
    for (char c : value)
        if (IsBlank(c) || c == '"' || c == '\'') bare = false;
    if (bare) return std::string(value);
    std::string out = "\"";
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // A backslash needs escaping only where Parse would read it as an
        // escape: before a quote or another backslash, or at the very end.
        if (c == '"' || (c == '\\' && (i + 1 == value.size() || value[i + 1] == '"' || value[i + 1] == '\\')))
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Only the value is quoted; the key is written as given and must already follow the key rules of
// Parse.
std::string CommandLine::Pair(std::string_view key, std::string_view value) {
    return std::string(key) + "=" + Quote(value);
}

}  // namespace zelengine
