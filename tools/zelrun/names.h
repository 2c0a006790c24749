// Name matching for settings given on the command line: any case, and the
// closest known name when there is no match.
#ifndef ZELRUN_NAMES_H
#define ZELRUN_NAMES_H

#include <string>
#include <vector>

bool ZelrunSameName(const std::string& a, const std::string& b);

// The candidate nearest to `name` (edit distance, any case), or "" when none
// is near enough to be a plausible misspelling.
std::string ZelrunClosestName(const std::string& name, const std::vector<std::string>& candidates);

// "; did you mean 'X'?" or "" when there is no close candidate.
std::string ZelrunDidYouMean(const std::string& name, const std::vector<std::string>& candidates);

#endif
