// The options with which a database adapter reads only its part of a
// partitioned run: partition=COLUMN part=K/N (a partitioned run puts K and N
// in place of {part} and {parts}; "all/..." is a run over the whole input).
#ifndef ZEL_KIT_PART_HPP
#define ZEL_KIT_PART_HPP

#include <string>

#include "zel/kit/command_line.hpp"

namespace zelkit {

struct PartOption {
    std::string column;           // the column whose hash picks the part
    unsigned long long index = 0;  // K
    unsigned long long count = 0;  // N; 0: every row
};

// Reads partition= and part= from `line` into *part; false with *error when
// only one is given or K/N is not 0 <= K < N. Neither given is every row.
inline bool ParsePartOption(const CommandLine& line, PartOption* part, std::string* error) {
    const std::string* spec = line.Find("part");
    const std::string* column = line.Find("partition");
    if (!spec && !column) return true;
    if (!spec || !column || column->empty()) {
        *error = "the options partition=COLUMN and part=K/N go together";
        return false;
    }
    part->column = *column;
    if (spec->rfind("all/", 0) == 0) return true;
    unsigned long long k = 0, n = 0;
    size_t slash = spec->find('/');
    auto number = [](const std::string& t, unsigned long long& v) {
        if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return false;
        v = std::stoull(t);
        return true;
    };
    if (slash == std::string::npos || !number(spec->substr(0, slash), k) || !number(spec->substr(slash + 1), n) ||
        n == 0 || k >= n) {
        *error = "the option part='" + *spec + "' must be K/N with 0 <= K < N (part={part}/{parts})";
        return false;
    }
    part->index = k;
    part->count = n;
    return true;
}

}  // namespace zelkit

#endif
