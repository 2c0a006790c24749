// The words of the map language that an editor completes: keywords, types
// and the functions a rule can call (a test keeps the function list equal
// to the engine's).
#ifndef ZELRUN_MAP_WORDS_H
#define ZELRUN_MAP_WORDS_H

#include <string>
#include <vector>

const std::vector<std::string>& ZelrunMapKeywords();
const std::vector<std::string>& ZelrunMapTypes();
const std::vector<std::string>& ZelrunMapFunctions();

#endif
