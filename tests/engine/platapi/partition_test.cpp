// The part setting and the byte ranges of a split by records.
#include <gtest/gtest.h>

#include "platapi/io/partition.h"

namespace zelengine {
namespace {

TEST(PartSetting, ReadsKOfNAndTheMergeAndRefusesTheRestWithTheReason) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t index, count;
        bool merge;
        const char* error;
    } cases[] = {
        {"", true, 0, 0, false, ""},
        {"  ", true, 0, 0, false, ""},
        {"0/1", true, 0, 1, false, ""},
        {" 3 / 4 ", true, 3, 4, false, ""},
        {"merge/8", true, 0, 8, true, ""},
        {"4/4", false, 0, 0, false, "K is 0 to 3"},
        {"1/0", false, 0, 0, false, "the number of parts is 1 to"},
        {"-1/4", false, 0, 0, false, "is not K/N"},
        {"1/4/5", false, 0, 0, false, "is not K/N"},
        {"1", false, 0, 0, false, "is not K/N"},
        {"merge/0", false, 0, 0, false, "merge/N takes the number of parts"},
        {"9999999999/2", false, 0, 0, false, "is not K/N"},
    };
    for (const Case& c : cases) {
        PartSpec part;
        std::string error;
        EXPECT_EQ(ParsePart(c.text, part, error), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
            continue;
        }
        EXPECT_EQ(part.index, c.index) << c.text;
        EXPECT_EQ(part.count, c.count) << c.text;
        EXPECT_EQ(part.Merging(), c.merge) << c.text;
    }
}

// The ranges of the parts follow one another from 0 and leave no byte out,
// whatever the size (also smaller than the number of parts, and near the
// top of the range, where K * size would overflow).
TEST(PartSetting, RangesCoverTheInputWithoutGapOrOverlap) {
    for (uint64_t size : {uint64_t(0), uint64_t(3), uint64_t(1000), uint64_t(1) << 40, UINT64_MAX - 7}) {
        for (uint32_t n : {1u, 2u, 7u, 100000u}) {
            uint64_t expected = 0;
            for (uint32_t k = 0; k < n; ++k) {
                PartSpec part;
                part.index = k;
                part.count = n;
                uint64_t first = 0, end = 0;
                part.Range(size, first, end);
                ASSERT_EQ(first, expected) << size << " " << k << "/" << n;
                ASSERT_LE(first, size);
                if (k + 1 == n) EXPECT_EQ(end, UINT64_MAX);  // the last part takes what follows too
                else ASSERT_GE(end, first);
                expected = end;
            }
        }
    }
}

TEST(PartSetting, KeysHashTheSameEverywhereAndFieldsStayApart) {
    auto hash = [](std::initializer_list<const char*> fields) {
        PartHash h;
        for (const char* f : fields) f ? h.Add(f) : h.AddNull();
        return h.Value();
    };
    EXPECT_EQ(hash({"ada", "7"}), hash({"ada", "7"}));
    EXPECT_NE(hash({"ab", "c"}), hash({"a", "bc"}));
    EXPECT_NE(hash({nullptr}), hash({""}));
    // A fixed value: parts on other machines and builds must agree.
    EXPECT_EQ(hash({"customer42"}), 7442546591944282460ull);
    EXPECT_EQ(SubstitutePart("out/{part}/s.{part}.csv", "3"), "out/3/s.3.csv");
    EXPECT_EQ(SubstitutePart("out/s.csv", "3"), "out/s.csv");
}

}  // namespace
}  // namespace zelengine
