// Adapter command lines: `key=value` pairs separated by blanks, the one
// grammar of every adapter's command line (docs/adapters.md):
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
#ifndef ZEL_ENGINE_COMMON_CMDLINE_H
#define ZEL_ENGINE_COMMON_CMDLINE_H

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelengine {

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

}  // namespace zelengine

#endif
