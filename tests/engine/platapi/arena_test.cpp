// The byte arena under the key index, the sorter and the group table: bytes
// copied in stay where they are, whatever is copied after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platapi/exec/arena.h"

using namespace zelengine;

namespace {

TEST(ByteArena, CopiesStayValidWhileBlocksGrowAndLargePiecesGetTheirOwn) {
    ByteArena arena(16384);
    std::vector<std::pair<std::string, std::string_view>> kept;
    // Small pieces fill blocks of 4, 8 and 16 KiB, then blocks of the limit; every 50th piece is
    // larger than a quarter of a block and gets one of its own.
    for (int i = 0; i < 2000; ++i) {
        std::string bytes(i % 50 == 49 ? 5000 + i : 1 + i % 97, static_cast<char>('a' + i % 26));
        kept.emplace_back(bytes, arena.Copy(bytes));
    }
    for (const auto& k : kept) ASSERT_EQ(k.second, k.first);
    EXPECT_EQ(arena.Copy(std::string_view()), std::string_view());
    size_t held = arena.BytesHeld();
    EXPECT_GT(held, 0u);

    // A large piece does not end the current block: a small copy after it costs no new block.
    ByteArena two(16384);
    two.Copy("x");
    size_t first = two.BytesHeld();
    EXPECT_EQ(first, 4096u);
    two.Copy(std::string(5000, 'L'));
    EXPECT_EQ(two.BytesHeld(), first + 5000);
    two.Copy("y");
    EXPECT_EQ(two.BytesHeld(), first + 5000);

    arena.Clear();
    EXPECT_EQ(arena.BytesHeld(), 0u);
    EXPECT_EQ(arena.Copy("again"), "again");
    EXPECT_EQ(arena.BytesHeld(), 4096u);
}

TEST(ByteArena, AllocationsAreAlignedAndDoNotOverlap) {
    ByteArena arena(16384);
    struct Piece {
        char* at;
        size_t size;
        char fill;
    };
    std::vector<Piece> pieces;
    const size_t aligns[] = {1, 2, 4, 8, 16};
    for (int i = 0; i < 500; ++i) {
        size_t align = aligns[i % 5];
        // Every 40th piece is larger than a quarter of a block: a block of its own.
        size_t size = i % 40 == 39 ? 6000 : 1 + static_cast<size_t>(i % 61);
        char* at = arena.Allocate(size, align);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % align, 0u) << i;
        char fill = static_cast<char>(i);
        std::fill(at, at + size, fill);
        pieces.push_back(Piece{at, size, fill});
    }
    for (const Piece& p : pieces) {
        for (size_t k = 0; k < p.size; ++k) ASSERT_EQ(p.at[k], p.fill);
    }
}

TEST(ByteArena, KeptValuesOutliveTheirSource) {
    ByteArena arena;
    std::string text = "shipped", bytes("\x00\xff", 2);
    Value t = arena.Keep(Value::view(text));
    Value b = arena.Keep(Value::binaryView(bytes));
    Value n = arena.Keep(Value::integer(42));
    text.assign("xxxxxxx");
    bytes.assign("yy");
    EXPECT_EQ(t.type(), ValueType::Text);
    EXPECT_EQ(t.rawBytes(), "shipped");
    EXPECT_EQ(b.type(), ValueType::Binary);
    EXPECT_EQ(b.rawBytes(), std::string("\x00\xff", 2));
    EXPECT_EQ(n.type(), ValueType::Integer);
    EXPECT_EQ(n.toString(), "42");
}

}  // namespace
