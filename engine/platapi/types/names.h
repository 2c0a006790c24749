// "did you mean" help for a misspelt name: a map's statements, fields and
// functions, and the columns of a header line.
#ifndef ZEL_ENGINE_PLATAPI_TYPES_NAMES_H
#define ZEL_ENGINE_PLATAPI_TYPES_NAMES_H

#include <string>
#include <vector>

namespace zelengine {

// The candidate closest to `word` by edit distance (letter case counts
// half), or empty when none is close enough.
std::string ClosestName(const std::string& word, const std::vector<std::string>& candidates);
// "; did you mean 'x'?" or empty.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace zelengine

#endif
