/*
 * Looks a name up among a header's texts, stopping at the second match since two already make it
 * ambiguous, and words the failure from that same answer, with columns counted from 1.
 */
#include "platapi/io/header_columns.h"

#include "platapi/types/names.h"

namespace zelengine {

HeaderColumn FindHeaderColumn(const std::vector<std::string>& header, const std::string& name) {
    HeaderColumn m;
    for (size_t c = 0; c < header.size(); ++c) {
        if (header[c] != name) continue;
        if (m.column == HeaderColumn::kNone) {
            m.column = c;
        } else {
            m.again = c;
            break;
        }
    }
    return m;
}

std::string HeaderColumnProblem(const std::vector<std::string>& header, const std::string& name,
                                const HeaderColumn& match) {
    // Call this only for a match that is not Found(): whatever has no second column is reported as
    // missing.
    if (match.again != HeaderColumn::kNone)
        return "the header names '" + name + "' in columns " + std::to_string(match.column + 1) + " and " +
               std::to_string(match.again + 1);
    return "the header has no column '" + name + "'" + DidYouMean(name, header);
}

}  // namespace zelengine
