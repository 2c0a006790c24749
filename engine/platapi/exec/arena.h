// Memory for bytes that must outlive the bursts they were read from: blocks
// that are never moved, so views into them stay valid until the arena is
// cleared. Used by the key index, the sorter and the group table.
#ifndef ZEL_ENGINE_PLATAPI_ARENA_H
#define ZEL_ENGINE_PLATAPI_ARENA_H

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platapi/types/value.h"

namespace zelengine {

// Blocks start small and double up to `blockSize`, so that a small arena
// holds little memory.
class ByteArena {
public:
    explicit ByteArena(size_t blockSize = size_t(1) << 20) : blockSize_(blockSize) {}
    std::string_view Copy(std::string_view bytes);
    // `size` bytes aligned to `align` (a power of two, at most 16).
    char* Allocate(size_t size, size_t align);
    // A Value whose text or binary bytes live in the arena; other values as they are.
    Value Keep(const Value& v);
    size_t BytesHeld() const { return held_; }
    void Clear();

private:
    size_t blockSize_;
    size_t nextBlock_ = 4096;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* current_ = nullptr;
    size_t used_ = 0, capacity_ = 0;
    size_t held_ = 0;
};

}  // namespace zelengine

#endif
