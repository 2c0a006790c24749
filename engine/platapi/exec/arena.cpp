#include "platapi/exec/arena.h"

#include <cstdint>
#include <cstring>

namespace zelengine {

namespace {

// A new block at the end of `blocks`; when the list cannot grow (out of
// memory) the block is freed again before the failure goes on.
char* AddBlock(std::vector<std::unique_ptr<char[]>>& blocks, size_t size) {
    std::unique_ptr<char[]> block(new char[size]);
    blocks.push_back(std::move(block));
    return blocks.back().get();
}

}  // namespace

std::string_view ByteArena::Copy(std::string_view bytes) {
    if (bytes.empty()) return std::string_view();
    if (bytes.size() > capacity_ - used_) {
        size_t block = nextBlock_ < blockSize_ ? nextBlock_ : blockSize_;
        size_t size = bytes.size() > block / 4 ? bytes.size() : block;
        if (size != block) {
            // A large piece gets a block of its own; the current block goes on.
            char* own = AddBlock(blocks_, size);
            std::memcpy(own, bytes.data(), bytes.size());
            held_ += size;
            return std::string_view(own, bytes.size());
        }
        char* fresh = AddBlock(blocks_, size);
        held_ += size;
        if (nextBlock_ < blockSize_) nextBlock_ *= 2;
        used_ = 0;
        capacity_ = size;
        current_ = fresh;
    }
    char* at = current_ + used_;
    std::memcpy(at, bytes.data(), bytes.size());
    used_ += bytes.size();
    return std::string_view(at, bytes.size());
}

char* ByteArena::Allocate(size_t size, size_t align) {
    size_t pad = current_ ? (align - (reinterpret_cast<uintptr_t>(current_ + used_) & (align - 1))) & (align - 1) : 0;
    if (size + pad > capacity_ - used_) {
        size_t block = nextBlock_ < blockSize_ ? nextBlock_ : blockSize_;
        size_t bytes = size > block / 4 ? size : block;
        // new[] of char is aligned for any fundamental type.
        AddBlock(blocks_, bytes);
        held_ += bytes;
        if (bytes != size) {
            if (nextBlock_ < blockSize_) nextBlock_ *= 2;
            current_ = blocks_.back().get();
            used_ = 0;
            capacity_ = bytes;
        } else {
            return blocks_.back().get();
        }
        pad = 0;
    }
    char* at = current_ + used_ + pad;
    used_ += pad + size;
    return at;
}

Value ByteArena::Keep(const Value& v) {
    switch (v.type()) {
        case ValueType::Text: return Value::view(Copy(v.rawBytes()));
        case ValueType::Binary: return Value::binaryView(Copy(v.rawBytes()));
        default: return v;
    }
}

void ByteArena::Clear() {
    blocks_.clear();
    used_ = capacity_ = held_ = 0;
    nextBlock_ = 4096;
    current_ = nullptr;
}

}  // namespace zelengine
