// Which column of a header line a name stands for: the one place where a
// card's fields meet the names of its header (declared fields when the
// header is read, and names that rules give on cards without declarations).
#ifndef ZEL_ENGINE_PLATAPI_IO_HEADER_COLUMNS_H
#define ZEL_ENGINE_PLATAPI_IO_HEADER_COLUMNS_H

#include <cstddef>
#include <string>
#include <vector>

namespace zelengine {

struct HeaderColumn {
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t column = kNone;  // 0-based: the column whose header text is the name (exactly)
    size_t again = kNone;   // 0-based: a second column with the same text (then `column` is not to be used)
    bool Found() const { return column != kNone && again == kNone; }
};

// The column whose header text is `name`, byte for byte (letter case counts;
// an empty name finds an empty header text).
HeaderColumn FindHeaderColumn(const std::vector<std::string>& header, const std::string& name);

// Why `name` names no single column, for a message: "the header has no
// column 'Origin Sate'; did you mean 'Origin State'?" or "the header names
// 'a' in columns 1 and 3". `match` is FindHeaderColumn's answer.
std::string HeaderColumnProblem(const std::vector<std::string>& header, const std::string& name,
                                const HeaderColumn& match);

}  // namespace zelengine

#endif
