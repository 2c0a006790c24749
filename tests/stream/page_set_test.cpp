// Class-level tests of stream pages and page sets.
#include "frame/exception.h"
#include "stream/stream_page_set.h"

#include <gtest/gtest.h>

#include "support/last_error.h"
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes at the current position, so it overwrites after a Seek and appends only at the end.
void Put(CZelStreamPageSet& set, const std::string& bytes) { set.Write(bytes.data(), static_cast<unsigned>(bytes.size())); }

// The whole content, read from the start; the position is put back.
std::string Content(CZelStreamPageSet& set) {
    // Callers go on writing after a check and compare Tell, so looking at the content must not
    // move the position.
    unsigned pos = set.Tell();
    set.Seek(0, 0);
    std::string all(set.GetSize(), '\0');
    if (!all.empty()) set.Read(&all[0], set.GetSize());
    set.Seek(pos, 0);
    return all;
}

// Start and size of each page in order, to show how writes were divided, which the content alone
// does not tell.
std::vector<std::pair<unsigned, unsigned>> Pages(const CZelStreamPageSet& set) {
    std::vector<std::pair<unsigned, unsigned>> pages;
    set._ForEachPage([&](const CZelStreamPage& p) { pages.emplace_back(p.GetStart(), p.GetSize()); });
    return pages;
}

TEST(StreamPage, KindsOfPages) {
    CZelStreamPage empty;
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.GetType(), ZEL_TYPE_STREAMPAGE);

    // With 1 as the second argument the new page must read as zero bytes.
    CZelStreamPage zeros(16, 1);
    EXPECT_TRUE(zeros.IsOwned());
    EXPECT_EQ(std::string(static_cast<char*>(zeros.GetData()), 16), std::string(16, '\0'));

    char text[] = "abcd";
    // The last argument decides who has the bytes: 1 makes the page copy them, 0 makes it point at
    // the caller's memory, which must then outlive the page.
    CZelStreamPage* copy = CZelStreamPage::NewPage(text, 4, 1);
    CZelStreamPage* ref = CZelStreamPage::NewPage(text, 4, 0);
    EXPECT_NE(copy->GetData(), static_cast<void*>(text));
    EXPECT_EQ(ref->GetData(), static_cast<void*>(text));
    EXPECT_FALSE(ref->IsOwned());
    CZelStreamPage::DeletePage(copy);
    CZelStreamPage::DeletePage(ref);  // must not free `text`
    CZelStreamPage::DeletePage(nullptr);
    EXPECT_STREQ(text, "abcd");
}

TEST(StreamPageSet, NewSetIsAtTheEnd) {
    CZelStreamPageSet set;
    char b;
    EXPECT_TRUE(set.IsEof());
    // Reading nothing succeeds even at the end; asking for a single byte raises.
    EXPECT_EQ(set.Read(&b, 0), 0u);
    EXPECT_EQ(ZelStatusOf([&] { set.Read(&b, 1); }), ZEL_E_EOF);
    EXPECT_EQ(ZelStatusOf([&] { set.ReadPage(); }), ZEL_E_EOF);
    // A null pointer ends the delimiter list. The lengths run parallel to it and have no end mark
    // of their own.
    const char* delims[] = {"\n", nullptr};
    int lengths[] = {1};
    int index = 7;
    EXPECT_EQ(set.GetDelimitedLength(delims, lengths, index), 0u);
    // With nothing found the index is left as the caller set it, so a caller has to preset a value
    // it can recognise.
    EXPECT_EQ(index, 7);
}

TEST(StreamPageSet, OverwriteContinuesAcrossPagesAndAppendsOnePage) {
    CZelStreamPageSet set;
    Put(set, "abc");
    Put(set, "defg");
    // Each write at the end makes a page of its own; the short first page is not filled up.
    EXPECT_EQ(Pages(set), (std::vector<std::pair<unsigned, unsigned>>{{0, 3}, {3, 4}}));
    EXPECT_EQ(set.GetSize(), 7u);
    set.Seek(1, 0);
    // Four bytes from offset 1: two end the first page, two begin the second. The size stays 7
    // because nothing passes the end.
    Put(set, "WXYZ");
    EXPECT_EQ(set.Tell(), 5u);
    EXPECT_EQ(set.GetSize(), 7u);
    EXPECT_EQ(Content(set), "aWXYZfg");
    // 5 bytes at 5 of 7: two overwritten, three in one new page.
    Put(set, "12345");
    EXPECT_EQ(Content(set), "aWXYZ12345");
    EXPECT_EQ(set.GetSize(), 10u);
    EXPECT_EQ(set.Tell(), 10u);
    EXPECT_EQ(Pages(set).size(), 3u);
    // An empty write must not add an empty page.
    EXPECT_EQ(set.Write("x", 0), 0u);
    EXPECT_EQ(Pages(set).size(), 3u);
}

TEST(StreamPageSet, Seeks) {
    CZelStreamPageSet set;
    Put(set, "abc");
    Put(set, "defg");
    set.Seek(4, 0);
    // The second argument is the origin: 0 the start, 1 the position, 2 the end. All three targets
    // come to -1 (4 - 5 and 7 - 8 for the last two), and the position stays at 4.
    EXPECT_EQ(ZelStatusOf([&] { set.Seek(-1, 0); }), ZEL_E_INVALID_SEEK);
    EXPECT_EQ(ZelStatusOf([&] { set.Seek(-5, 1); }), ZEL_E_INVALID_SEEK);
    EXPECT_EQ(ZelStatusOf([&] { set.Seek(-8, 2); }), ZEL_E_INVALID_SEEK);
    EXPECT_EQ(set.Tell(), 4u);
    set.Seek(-2, 1);
    EXPECT_EQ(set.Tell(), 2u);
    char c;
    set.Read(&c, 1);
    EXPECT_EQ(c, 'c');
    set.Seek(0, 2);
    EXPECT_EQ(set.Tell(), 7u);
    EXPECT_TRUE(set.IsEof());
    set.Seek(3, 2);  // grows with zero bytes
    EXPECT_EQ(set.Tell(), 10u);
    EXPECT_EQ(Content(set), std::string("abcdefg\0\0\0", 10));
    // A target beyond a signed 32-bit value never wraps.
    EXPECT_EQ(ZelStatusOf([&] { set.Seek(static_cast<long>(INT_MAX) + 1, 0); }), ZEL_E_INVALID_SEEK);
    // The largest size is INT_MAX; 0x80000000 is one more and is refused before the set changes.
    EXPECT_EQ(ZelStatusOf([&] { set.SetSize(0x80000000u); }), ZEL_E_INVALID_SEEK);
    EXPECT_EQ(set.GetSize(), 10u);
    // Walking back from the end and forward from the start find the pages.
    set.Seek(3, 0);
    // Offset 3 is the border of the pages "abc" and "defg" and has to lead to the first byte of
    // the second.
    set.Read(&c, 1);
    EXPECT_EQ(c, 'd');
    // Ten back from the end of ten bytes is offset 0, the lowest target allowed.
    set.Seek(-10, 2);
    set.Read(&c, 1);
    EXPECT_EQ(c, 'a');
}

TEST(StreamPageSet, ReadPageHandsOutTheRestOfEachPage) {
    CZelStreamPageSet set;
    Put(set, "abc");
    Put(set, "defg");
    set.Seek(1, 0);
    // The page handed out is a view from the position to the end of its page: at offset 1 of "abc"
    // that is two bytes, and the position moves on to 3.
    CZelStreamPage& first = set.ReadPage();
    EXPECT_EQ(std::string(static_cast<char*>(first.GetData()), first.GetSize()), "bc");
    EXPECT_EQ(set.Tell(), 3u);
    CZelStreamPage& second = set.ReadPage();
    EXPECT_EQ(std::string(static_cast<char*>(second.GetData()), second.GetSize()), "defg");
    EXPECT_EQ(set.Tell(), 7u);
    EXPECT_EQ(ZelStatusOf([&] { set.ReadPage(); }), ZEL_E_EOF);
    // The view belongs to the set.
    EXPECT_TRUE(second.IsHeld());
}

TEST(StreamPageSet, SetSize) {
    const struct {
        unsigned size;
        const char* content;
        size_t pages;
    } cases[] = {
        {5, "abcde", 2}, {3, "abc", 1}, {0, "", 0}, {7, "abcdefg", 2}, {12, "abcdefg\0\0\0\0\0", 3},
    };
    // From two pages of 3 and 4 bytes, size 5 shortens the second, 3 drops it, and 12 adds a third
    // with five zero bytes.
    for (const auto& c : cases) {
        CZelStreamPageSet set;
        Put(set, "abc");
        Put(set, "defg");
        set.Seek(2, 0);
        set.SetSize(c.size);
        EXPECT_EQ(set.GetSize(), c.size);
        // The position goes to the new end in each case, even for size 7, where nothing else
        // changes.
        EXPECT_EQ(set.Tell(), c.size);
        EXPECT_EQ(Content(set), std::string(c.content, c.size)) << c.size;
        EXPECT_EQ(Pages(set).size(), c.pages) << c.size;
    }
}

TEST(StreamPageSet, DelimitersIncludingAcrossPageBorders) {
    const char* delims[] = {"\r\n", "\n", nullptr};
    int lengths[] = {2, 1};
    const struct {
        std::vector<std::string> pages;
        unsigned start;
        unsigned length;
        int index;
    } cases[] = {
        {{"ab\r\ncd"}, 0, 2, 0},
        {{"ab\ncd"}, 0, 2, 1},
        {{"abcd"}, 0, 4, 99},
        {{"ab\r", "\ncd"}, 0, 2, 0},
        {{"ab\r", "", "\ncd"}, 0, 2, 0},  // an empty page in between
        {{"ab", "c", "d\n"}, 1, 3, 1},
        {{"ab\r"}, 0, 3, 99},  // CR at the very end: no CR LF, no LF
        {{"a\rb\r\n"}, 0, 3, 0},
        {{"a\r", "b\n"}, 0, 3, 1},
    };
    for (const auto& c : cases) {
        CZelStreamPageSet set;
        for (const auto& p : c.pages) {
            // Pages are built by hand because Write adds none for zero bytes, and one case needs
            // an empty page. A length of -1 takes the page whole.
            CZelStreamPage* page = CZelStreamPage::NewPage(p.data(), static_cast<unsigned>(p.size()), 1);
            set.WritePage(*page, static_cast<unsigned>(-1));
        }
        set.Seek(c.start, 0);
        int index = 99;
        EXPECT_EQ(set.GetDelimitedLength(delims, lengths, index), c.length) << c.pages[0];
        EXPECT_EQ(index, c.index) << c.pages[0];
        // The search only looks ahead; the caller still has to read the bytes and skip the
        // delimiter.
        EXPECT_EQ(set.Tell(), c.start);
    }
}

TEST(StreamPageSet, DelimiterRules) {
    // First byte alone for lengths 0 and 1; strncmp stops at a common NUL;
    // at one offset the first listed wins; the lowest offset wins overall.
    const struct {
        // Listed order matters only at the same offset. In "abcd", "bc" at 1 beats "cd" at 2
        // although it is listed second.
        std::vector<const char*> delims;
        // A length above 1 compares as strncmp does, terminator included. "b" with length 5 fails
        // in "abc" because a 'c' follows where the NUL should be, while "c" matches at the end of
        // the data.
        std::vector<int> lengths;
        // A std::string, so that it can hold a NUL: "a\0z" matches at offset 1 of "ba\0q" because
        // the comparison ends at the NUL both have.
        std::string data;
        unsigned length;
        int index;
    } cases[] = {
        {{"xyz"}, {0}, "abxq", 2, 0},
        {{"\n", "\n"}, {1, 1}, "a\n", 1, 0},
        {{"cd", "bc"}, {2, 2}, "abcd", 1, 1},
        {{"a\0z"}, {3}, std::string("ba\0q", 4), 1, 0},
        {{"ab"}, {2}, "xxa", 3, -1},           // at the end a partial delimiter does not match
        {{"b"}, {5}, "abc", 3, -1},            // longer than its text: needs a NUL next
        {{"c"}, {5}, "abc", 2, 0},             // ... or the end of the data
        {{}, {}, "abc", 3, -1},                // no delimiter: bytes to the end
        {{"q", "r", "s", "t", "b"}, {1, 1, 1, 1, 1}, "aab", 2, 4},  // many first bytes
    };
    for (const auto& c : cases) {
        // The cases leave out the closing null pointer, so it is added to a copy here.
        std::vector<const char*> delims = c.delims;
        delims.push_back(nullptr);
        CZelStreamPageSet set;
        Put(set, c.data);
        set.Seek(0, 0);
        int index = -1;
        EXPECT_EQ(set.GetDelimitedLength(delims.data(), c.lengths.data(), index), c.length) << c.data;
        EXPECT_EQ(index, c.index) << c.data;
    }
}

TEST(StreamPageSet, WritePageTakesThePageItself) {
    CZelStreamPageSet set;
    CZelStreamPage* page = CZelStreamPage::NewPage(8, 1);
    std::memcpy(page->GetData(), "ABCDEFGH", 8);
    // Only the first two of the eight bytes count as written; the other six never become content.
    set.WritePage(*page, 2);
    EXPECT_EQ(Content(set), "AB");
    // The set holds the page since the first write, so it cannot be written a second time.
    EXPECT_EQ(ZelStatusOf([&] { set.WritePage(*page, static_cast<unsigned>(-1)); }), ZEL_E_ILLEGAL_CALL);
    CZelStreamPage* whole = CZelStreamPage::NewPage("12345678", 8, 1);
    set.WritePage(*whole, static_cast<unsigned>(-1));
    EXPECT_EQ(Content(set), "AB12345678");
    CZelStreamPage* small = CZelStreamPage::NewPage(4, 0);
    // Five bytes are more than the page's four. After the refusal the page still belongs to the
    // caller, who therefore deletes it below.
    EXPECT_EQ(ZelStatusOf([&] { set.WritePage(*small, 5); }), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(set.GetSize(), 10u);
    CZelStreamPage::DeletePage(small);
    EXPECT_EQ(set.Tell(), 10u);
}

TEST(StreamPageSet, OverwritingAReferringPageWritesIntoItsMemory) {
    char shared[] = "hello";
    {
        // The inner block ends the set, and with it the page, before the memory is checked.
        CZelStreamPageSet set;
        // The set takes over the page object, so the test does not delete it; the bytes remain
        // those of the local array.
        set.WritePage(*CZelStreamPage::NewPage(shared, 5, 0), static_cast<unsigned>(-1));
        set.Seek(0, 0);
        Put(set, "J");
    }
    EXPECT_STREQ(shared, "Jello");  // and still there after the set is gone
}

}  // namespace
