// A count with its noun in the right number, for messages: "1 field",
// "3 fields", "1 byte". The plural is the noun with an "s" unless given.
#ifndef ZEL_ENGINE_COMMON_COUNTED_H
#define ZEL_ENGINE_COMMON_COUNTED_H

#include <cstdint>
#include <string>

namespace zelengine {

inline std::string Counted(uint64_t n, const char* noun, const char* plural = nullptr) {
    return std::to_string(n) + " " + (n == 1 ? std::string(noun) : plural ? std::string(plural) : noun + std::string("s"));
}

}  // namespace zelengine

#endif
