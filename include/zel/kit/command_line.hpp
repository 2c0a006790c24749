// The adapter kit: command lines. `key=value` pairs separated by blanks are
// the one grammar of every adapter's command line (docs/adapters.md):
//
//   path=orders.csv append=yes
//   db=shop.db query="select id, name from customers where city = 'Paris'"
//   query='select "first name" from people' note="say \"hi\""
//
// - Pairs are separated by one or more blanks (space, tab, CR, LF); blanks
//   before the first and after the last pair are ignored.
// - A key starts with a letter and holds letters, digits, '_', '-' and '.';
//   keys compare ignoring case, and a key may appear only once.
// - The value follows the '=' directly. A bare value runs to the next blank
//   and holds no quote character ('"' or '\''); it may be empty (`key=`).
// - A quoted value is enclosed in '"' or '\'' and may hold blanks and the
//   other quote character. Inside it a backslash escapes the enclosing quote
//   and the backslash itself (`\"`, `\\`); any other backslash stands for
//   itself. A blank or the end must follow the closing quote.
#ifndef ZEL_KIT_COMMAND_LINE_HPP
#define ZEL_KIT_COMMAND_LINE_HPP

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelkit {

class CommandLine {
public:
    struct Entry {
        std::string key;  // lower case
        std::string value;
    };

    // Parses `text`. On a malformed line returns false with `error` set to a
    // message that names the position (1-based) and the fault, and leaves the
    // entries empty.
    bool Parse(std::string_view text, std::string* error);

    const std::vector<Entry>& Entries() const { return entries_; }
    // The value of `key` (any case), or null when it is not given.
    const std::string* Find(std::string_view key) const;
    bool Has(std::string_view key) const { return Find(key) != nullptr; }

    // False with `error` naming the first key that is not in `known` (and
    // listing the known ones).
    bool CheckKeys(std::initializer_list<const char*> known, std::string* error) const;
    // False with `error` when `key` is missing or empty.
    bool Require(std::string_view key, std::string* error) const;

    // A yes/no option: yes, true, on, 1 and no, false, off, 0 (any case);
    // `fallback` when the key is not given. False with `error` for any other
    // value.
    bool GetBool(std::string_view key, bool fallback, bool* out, std::string* error) const;
    // A non-negative decimal integer no greater than `max`; `fallback` when
    // the key is not given.
    bool GetUnsigned(std::string_view key, unsigned long long fallback, unsigned long long max,
                     unsigned long long* out, std::string* error) const;

    // `value` written so that Parse reads it back unchanged: bare when it
    // can be, else in double quotes with '"' and '\' escaped.
    static std::string Quote(std::string_view value);
    // "key=value" with the value quoted as needed.
    static std::string Pair(std::string_view key, std::string_view value);

private:
    std::vector<Entry> entries_;
};



namespace command_line_detail {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsKeyChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '-' || c == '.'; }
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerCopy(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Lower(c);
    return out;
}

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

inline std::string At(size_t position) { return "position " + std::to_string(position + 1) + ": "; }

}  // namespace command_line_detail

inline bool CommandLine::Parse(std::string_view text, std::string* error) {
    entries_.clear();
    std::vector<Entry> entries;
    auto fail = [&](size_t position, const std::string& what) {
        if (error) *error = "command line " + command_line_detail::At(position) + what;
        return false;
    };
    size_t i = 0;
    const size_t n = text.size();
    while (true) {
        while (i < n && command_line_detail::IsBlank(text[i])) ++i;
        if (i >= n) break;
        const size_t keyStart = i;
        if (!command_line_detail::IsLetter(text[i])) return fail(i, std::string("a key must start with a letter, found '") + text[i] + "'");
        while (i < n && command_line_detail::IsKeyChar(text[i])) ++i;
        std::string key = command_line_detail::LowerCopy(text.substr(keyStart, i - keyStart));
        if (i >= n || text[i] != '=') {
            if (i < n && !command_line_detail::IsBlank(text[i]))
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
            if (!closed) return fail(open, "the value of '" + key + "' has no closing quote");
            if (i < n && !command_line_detail::IsBlank(text[i]))
                return fail(i, "a blank must follow the closing quote of the value of '" + key + "'");
        } else {
            const size_t start = i;
            while (i < n && !command_line_detail::IsBlank(text[i])) {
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

inline const std::string* CommandLine::Find(std::string_view key) const {
    for (const Entry& e : entries_)
        if (command_line_detail::SameIgnoringCase(e.key, key)) return &e.value;
    return nullptr;
}

inline bool CommandLine::CheckKeys(std::initializer_list<const char*> known, std::string* error) const {
    for (const Entry& e : entries_) {
        bool found = false;
        for (const char* k : known)
            if (command_line_detail::SameIgnoringCase(e.key, k)) found = true;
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

inline bool CommandLine::Require(std::string_view key, std::string* error) const {
    const std::string* v = Find(key);
    if (v && !v->empty()) return true;
    if (error) *error = "the command line needs " + std::string(key) + "=...";
    return false;
}

inline bool CommandLine::GetBool(std::string_view key, bool fallback, bool* out, std::string* error) const {
    const std::string* v = Find(key);
    if (!v) {
        *out = fallback;
        return true;
    }
    for (const char* yes : {"yes", "true", "on", "1"})
        if (command_line_detail::SameIgnoringCase(*v, yes)) {
            *out = true;
            return true;
        }
    for (const char* no : {"no", "false", "off", "0"})
        if (command_line_detail::SameIgnoringCase(*v, no)) {
            *out = false;
            return true;
        }
    if (error) *error = "the option " + std::string(key) + "='" + *v + "' must be yes or no";
    return false;
}

inline bool CommandLine::GetUnsigned(std::string_view key, unsigned long long fallback, unsigned long long max,
                              unsigned long long* out, std::string* error) const {
    const std::string* v = Find(key);
    if (!v) {
        *out = fallback;
        return true;
    }
    bool digits = !v->empty() && v->size() <= 20;
    for (char c : *v) digits = digits && command_line_detail::IsDigit(c);
    if (digits) {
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

inline std::string CommandLine::Quote(std::string_view value) {
    bool bare = !value.empty();
    for (char c : value)
        if (command_line_detail::IsBlank(c) || c == '"' || c == '\'') bare = false;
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

inline std::string CommandLine::Pair(std::string_view key, std::string_view value) {
    return std::string(key) + "=" + Quote(value);
}

}  // namespace zelkit

#endif
