// The stream family through the exported interface.
#include "zel.h"
#include "support/files.h"
#include "support/last_error.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Exercises the stream functions of the exported interface against real files, with a fixture that
// owns a scratch directory and one stream handle. A fixture test calls Make first, which sets how
// many bytes may stay in memory, and then moves data with Put or with pages. Spilled looks into
// the directory from outside, so a test can tell which bytes went to the file and which stayed in
// memory, while All, Size and Tell show the stream as one sequence whatever the split. TearDown
// destroys the stream that is left in s. The StreamInterface tests use no fixture and clean up
// after themselves.
class Stream : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the stream is closed while its directory still
    // exists. A test that destroys s itself must set it to nullptr, or the handle would be
    // destroyed a second time here.
    void TearDown() override {
        if (s) {
            EXPECT_EQ(zelStreamDestroy(s), ZEL_OK);
        }
    }
    // Overwrites s without looking at it, so a second Make in one test needs the earlier stream
    // destroyed first. A failed ASSERT leaves only this helper, not the test that called it.
    void Make(unsigned limit, const char* name = nullptr, int keep = 0) {
        ASSERT_EQ(zelStreamCreate(&s, limit, dir.path().c_str(), name, keep), ZEL_OK);
    }
    int Put(const std::string& bytes) { return zelStreamWrite(s, bytes.data(), static_cast<unsigned>(bytes.size())); }
    unsigned Size() {
        unsigned n = 0;
        EXPECT_EQ(zelStreamGetSize(s, &n), ZEL_OK);
        return n;
    }
    unsigned Tell() {
        unsigned n = 0;
        EXPECT_EQ(zelStreamTell(s, &n), ZEL_OK);
        return n;
    }
    // Everything from the start; the position is put back.
    std::string All() {
        // Saved so that a check with All can stand between two position-dependent steps: SetSize,
        // for one, checks the content and then writes at the position it had before.
        unsigned pos = Tell();
        EXPECT_EQ(zelStreamSeek(s, 0, 0), ZEL_OK);
        std::string all(Size(), '\0');
        unsigned got = 0;
        EXPECT_EQ(zelStreamRead(s, &all[0], static_cast<unsigned>(all.size()), &got), ZEL_OK);
        EXPECT_EQ(got, all.size());
        EXPECT_EQ(zelStreamSeek(s, static_cast<long>(pos), 0), ZEL_OK);
        return all;
    }
    // Size of the one spill file in the directory, -1 without one.
    long Spilled() {
        // Counts whatever file lies in the directory, so this only works while a test has put no
        // other file there, such as a copy made by zelStreamToFile.
        auto files = dir.Files();
        if (files.empty()) return -1;
        EXPECT_EQ(files.size(), 1u);
        return ZelFileSize(dir / files[0]);
    }
    unsigned Delimited(int& index) {
        // The null entry ends the list and needs no length of its own. The index that comes back
        // is 0 for CR LF, 1 for a lone LF and -1 when neither follows.
        const char* delims[] = {"\r\n", "\n", nullptr};
        int lengths[] = {2, 1};
        unsigned length = 0;
        EXPECT_EQ(zelStreamGetDelimitedLength(s, delims, lengths, &index, &length), ZEL_OK);
        return length;
    }

    ZelScratchDir dir;
    ZELOBJ* s = nullptr;
};

TEST_F(Stream, SpillsTheMemoryPartWhenTheLimitWouldBePassed) {
    Make(100);
    std::string a(60, 'a'), b(50, 'b');
    EXPECT_EQ(Put(a), ZEL_OK);
    EXPECT_EQ(Spilled(), -1);  // no file while the data fit
    EXPECT_EQ(Put(b), ZEL_OK);
    ASSERT_EQ(dir.Files().size(), 1u);
    EXPECT_EQ(dir.Files()[0].compare(0, 3, "zel"), 0);
    // 60 + 50 would be 110, over the limit of 100, so the 60 bytes already held move to the file
    // and the 50 new ones take their place in memory.
    EXPECT_EQ(Spilled(), 60);
    EXPECT_EQ(Size(), 110u);
    EXPECT_EQ(Tell(), 110u);
    EXPECT_EQ(All(), a + b);
}

// A write larger than the limit on its own, 150 against 100, does not pass through memory. The
// limit is inclusive: the next 100 bytes fill the memory part exactly and the file stays at 150.
TEST_F(Stream, LargeWritesGoStraightToTheFileAndExactFitsStayInMemory) {
    Make(100);
    EXPECT_EQ(Put(std::string(150, 'x')), ZEL_OK);
    EXPECT_EQ(Spilled(), 150);
    EXPECT_EQ(Put(std::string(100, 'y')), ZEL_OK);  // memory part exactly 100
    EXPECT_EQ(Spilled(), 150);
    EXPECT_EQ(All(), std::string(150, 'x') + std::string(100, 'y'));
}

TEST_F(Stream, OverwriteThatPassesTheLimitSpillsFirst) {
    Make(100);
    std::string data(80, '.');
    EXPECT_EQ(Put(data), ZEL_OK);
    EXPECT_EQ(zelStreamSeek(s, 10, 0), ZEL_OK);
    // The write covers bytes 10 to 39 and leaves the stream at 80 bytes, yet 80 held plus 30
    // written is 110, over the limit. The old bytes are therefore spilled before the overwrite.
    EXPECT_EQ(Put(std::string(30, '#')), ZEL_OK);
    EXPECT_EQ(Spilled(), 80);
    EXPECT_EQ(Size(), 80u);
    EXPECT_EQ(Tell(), 40u);
    data.replace(10, 30, std::string(30, '#'));
    EXPECT_EQ(All(), data);
    // Reading the file directly shows that the overwrite reached the spilled bytes themselves and
    // is not just laid over them in memory.
    EXPECT_EQ(ZelReadFile(dir / dir.Files()[0]), data);
}

TEST_F(Stream, ReadsAtTheEnd) {
    Make(100);
    char buf[4];
    // Starts at a value the call cannot leave by chance, so the 0 below proves that the count was
    // written. At the end a plain read succeeds with 0 bytes, while a page read reports ZEL_E_EOF.
    unsigned got = 9;
    EXPECT_EQ(zelStreamRead(s, buf, sizeof buf, &got), ZEL_OK);
    EXPECT_EQ(got, 0u);
    ZELOBJ* page = nullptr;
    EXPECT_EQ(zelStreamReadPage(s, &page), ZEL_E_EOF);
    int end = 0;
    EXPECT_EQ(zelStreamIsEnd(s, &end), ZEL_OK);
    EXPECT_EQ(end, 1);
}

TEST_F(Stream, Seeks) {
    Make(100);
    Put("hello");
    EXPECT_EQ(zelStreamSeek(s, 2, 0), ZEL_OK);
    // Origins are 0 for the start, 1 for the current position and 2 for the end; 3 is refused as
    // an argument, before any question of where the target lies.
    EXPECT_EQ(zelStreamSeek(s, 0, 3), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(zelStreamSeek(s, -1, 0), ZEL_E_INVALID_SEEK);
    const char *text = nullptr, *function = nullptr;
    int status = ZEL_E_INVALID_SEEK;
    zelGetLastError(&text, &function, &status);
    EXPECT_STREQ(text, "Invalid seek performed");
    EXPECT_STREQ(function, "CZelStream::Seek");
    // Both refused seeks left the position where the first one put it.
    EXPECT_EQ(Tell(), 2u);
    // A seek past the end grows the stream: 5 bytes plus 10 gives 15, and the gap reads as zero
    // bytes.
    EXPECT_EQ(zelStreamSeek(s, 10, 2), ZEL_OK);
    EXPECT_EQ(Size(), 15u);
    EXPECT_EQ(All(), std::string("hello") + std::string(10, '\0'));
    // Counts from 15, because All put the position back to the end; 15 - 15 reaches the start
    // exactly.
    EXPECT_EQ(zelStreamSeek(s, -15, 1), ZEL_OK);
    EXPECT_EQ(Tell(), 0u);
}

TEST_F(Stream, PageModes) {
    Make(100);
    ZELOBJ *owned = nullptr, *ref = nullptr;
    char memory[200] = {};
    // The first page settles the mode. While the stream works with pages of its own, referring
    // pages and zelStreamModify are refused, even though no page has been handed over yet.
    EXPECT_EQ(zelStreamNewPage(s, &owned, 10), ZEL_OK);
    EXPECT_EQ(zelStreamNewPageRef(s, &ref, memory, sizeof memory), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(zelStreamModify(s, 10, nullptr, nullptr, 0), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(zelStreamDeletePage(s, owned), ZEL_OK);
    // Setting the size to 0 gives the stream a new choice of mode; the same call further down
    // leads back from referring pages to owned ones.
    EXPECT_EQ(zelStreamSetSize(s, 0), ZEL_OK);
    EXPECT_EQ(zelStreamNewPageRef(s, &ref, memory, sizeof memory), ZEL_OK);
    ZELOBJ* copy = nullptr;
    EXPECT_EQ(zelStreamNewPageCopy(s, &copy, "ab", 2), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(zelStreamNewPage(s, &copy, 2), ZEL_E_ILLEGAL_CALL);
    // In reference mode nothing spills, whatever the size.
    EXPECT_EQ(zelStreamWritePage(s, ref), ZEL_OK);
    // Plain writes stay allowed in reference mode, unlike the two calls for owned pages. The 200
    // referred bytes and these 500 make 700, seven times the limit, and still no file appears.
    EXPECT_EQ(Put(std::string(500, 'r')), ZEL_OK);
    EXPECT_EQ(Spilled(), -1);
    EXPECT_EQ(Size(), 700u);
    EXPECT_EQ(zelStreamSetSize(s, 0), ZEL_OK);
    EXPECT_EQ(zelStreamNewPageCopy(s, &copy, "ab", 2), ZEL_OK);
    EXPECT_EQ(zelStreamWritePage(s, copy), ZEL_OK);
    EXPECT_EQ(All(), "ab");
}

TEST_F(Stream, PagesAreHandedOverWithoutCopies) {
    Make(100);
    ZELOBJ* page = nullptr;
    ASSERT_EQ(zelStreamNewPage(s, &page, 10), ZEL_OK);
    void* data = nullptr;
    unsigned size = 0;
    ASSERT_EQ(zelStreamPageGetInfo(page, &data, &size), ZEL_OK);
    EXPECT_EQ(size, 10u);
    memcpy(data, "0123456789", 10);
    // Only the first 4 of the page's 10 bytes count as data, so the stream ends up 4 bytes long.
    EXPECT_EQ(zelStreamWritePageEx(s, page, 4), ZEL_OK);
    EXPECT_EQ(All(), "0123");
    // The stream owns it now: a second hand-over or a delete is refused.
    EXPECT_EQ(zelStreamWritePage(s, page), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(zelStreamDeletePage(s, page), ZEL_E_ILLEGAL_CALL);
    ZELOBJ* big = nullptr;
    ASSERT_EQ(zelStreamNewPageCopy(s, &big, "abc", 3), ZEL_OK);
    // 4 used bytes are more than the 3 the page has. A refused hand-over leaves the page with the
    // caller, which is why it can and must be deleted next.
    EXPECT_EQ(zelStreamWritePageEx(s, big, 4), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(zelStreamDeletePage(s, big), ZEL_OK);
    // Pages read back belong to the stream too.
    EXPECT_EQ(zelStreamSeek(s, 0, 0), ZEL_OK);
    ZELOBJ* view = nullptr;
    ASSERT_EQ(zelStreamReadPage(s, &view), ZEL_OK);
    ASSERT_EQ(zelStreamPageGetInfo(view, &data, &size), ZEL_OK);
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "0123");
    EXPECT_EQ(zelStreamDeletePage(s, view), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(zelStreamWritePage(s, view), ZEL_E_ILLEGAL_CALL);
}

// Follows a page through both cases. 8 + 6 is 14, over 10, so the 8 bytes held are spilled and the
// page stays in memory. The page of 12 exceeds the limit alone, so the 6 bytes go to the file
// ahead of it to keep the order: 8 + 6 + 12 = 26.
TEST_F(Stream, PageHandOverPastTheLimit) {
    Make(10);
    Put("12345678");
    ZELOBJ* page = nullptr;
    ASSERT_EQ(zelStreamNewPageCopy(s, &page, "abcdef", 6), ZEL_OK);
    EXPECT_EQ(zelStreamWritePage(s, page), ZEL_OK);  // spills 8, keeps the page
    EXPECT_EQ(Spilled(), 8);
    ASSERT_EQ(zelStreamNewPageCopy(s, &page, "ABCDEFGHIJKL", 12), ZEL_OK);
    EXPECT_EQ(zelStreamWritePage(s, page), ZEL_OK);  // larger than the limit: to the file
    EXPECT_EQ(Spilled(), 26);
    EXPECT_EQ(Tell(), 26u);
    EXPECT_EQ(All(), "12345678abcdefABCDEFGHIJKL");
}

TEST_F(Stream, ReadPageFromTheFilePart) {
    Make(4);
    Put("abcdefgh");  // straight to the file
    Put("ij");
    // A page read stops at the border between file and memory. From 3 it gives the remaining 5
    // file bytes, "defgh", and the following read gives the 2 bytes in memory. A reader has to
    // loop until ZEL_E_EOF and cannot expect one page to hold the rest.
    EXPECT_EQ(zelStreamSeek(s, 3, 0), ZEL_OK);
    ZELOBJ* page = nullptr;
    void* data;
    unsigned size;
    ASSERT_EQ(zelStreamReadPage(s, &page), ZEL_OK);
    ASSERT_EQ(zelStreamPageGetInfo(page, &data, &size), ZEL_OK);
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "defgh");
    EXPECT_EQ(Tell(), 8u);
    ASSERT_EQ(zelStreamReadPage(s, &page), ZEL_OK);
    ASSERT_EQ(zelStreamPageGetInfo(page, &data, &size), ZEL_OK);
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "ij");
    EXPECT_EQ(zelStreamReadPage(s, &page), ZEL_E_EOF);
}

TEST_F(Stream, DelimiterAcrossTheSpillBorder) {
    Make(8);
    Put("abcdefghijk\r");  // file part ends with CR
    Put("\nxyz");           // memory part starts with LF
    EXPECT_EQ(Spilled(), 12);
    EXPECT_EQ(zelStreamSeek(s, 2, 0), ZEL_OK);
    int index = 5;
    // The CR is byte 11, the last in the file, and the LF is byte 12, the first in memory. From 2
    // the pair begins 11 - 2 = 9 bytes ahead; a search that took each part alone would miss it.
    EXPECT_EQ(Delimited(index), 9u);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Tell(), 2u);
    EXPECT_EQ(zelStreamSeek(s, 13, 0), ZEL_OK);
    // Without a match the length is the rest of the stream, 16 - 13 = 3, and the index is -1. The
    // search leaves the position alone either way.
    EXPECT_EQ(Delimited(index), 3u);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(Tell(), 13u);
    // An empty list is valid and may come without lengths; it yields the whole rest, 16 - 1 = 15.
    // The index pointer and the list itself are still required.
    const char* none[] = {nullptr};
    unsigned length = 0;
    EXPECT_EQ(zelStreamSeek(s, 1, 0), ZEL_OK);
    EXPECT_EQ(zelStreamGetDelimitedLength(s, none, nullptr, &index, &length), ZEL_OK);
    EXPECT_EQ(length, 15u);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(zelStreamGetDelimitedLength(s, none, nullptr, nullptr, &length), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStreamGetDelimitedLength(s, nullptr, nullptr, &index, &length), ZEL_E_NULL_ARGUMENT);
}

TEST_F(Stream, DelimitersInsideTheFilePart) {
    Make(16);
    std::string lines;
    // Every third line, starting with the first, ends in CR LF and the others in LF, so both
    // indexes turn up throughout the walk.
    for (int i = 0; i < 40; ++i) lines += "line" + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    Put(lines);
    ASSERT_GT(Spilled(), 0);
    // Walk the lines as a reader does, checking every length and index.
    EXPECT_EQ(zelStreamSeek(s, 0, 0), ZEL_OK);
    size_t at = 0;
    while (at < lines.size()) {
        int index;
        unsigned length = Delimited(index);
        size_t lf = lines.find('\n', at);
        // The test lf > at keeps the look at lf - 1 inside the current line. For "line0\r\n" at 0
        // the LF is at 6, so the length is 5 with index 0 and the next line starts at 7.
        bool crlf = lf > at && lines[lf - 1] == '\r';
        EXPECT_EQ(length, (crlf ? lf - 1 : lf) - at);
        EXPECT_EQ(index, crlf ? 0 : 1);
        at = lf + 1;
        EXPECT_EQ(zelStreamSeek(s, static_cast<long>(at), 0), ZEL_OK);
    }
}

// A stream keeps what it prepared for its last delimiter list; a caller may
// change that list in place (texts, lengths, entries, its end) between two
// searches, and every search must answer as a new stream would.
TEST_F(Stream, DelimiterListChangedInPlaceBetweenSearches) {
    // The length of 14 is given because the text holds a NUL at 9, where a plain conversion would
    // stop. The z run covers 14 to 113 and the '!' is at 114.
    const std::string data = std::string("ab\r\ncd\nef\0gh\r\n", 14) + std::string(100, 'z') + "!";
    // The first limit keeps the 115 bytes in memory and the second sends them to the file, so both
    // ways of searching meet the same changes.
    for (unsigned limit : {0xFFFFFFFFu, 8u}) {
        SCOPED_TRACE(limit);
        if (s) {
            ASSERT_EQ(zelStreamDestroy(s), ZEL_OK);
            s = nullptr;
        }
        Make(limit);
        Put(data);
        ASSERT_EQ(zelStreamSeek(s, 1, 0), ZEL_OK);
        char d0[8] = "\n", d1[8] = "\r\n", same[8] = "\n";
        // First found at 14, where the z run begins. Once its last character becomes '!', the
        // match is at 35, since 79 z and the '!' end at 114. Only the 80th byte differs, so a
        // comparison of a shorter prefix would take the old list for the current one.
        std::string longText(80, 'z');
        const char* list[12] = {d0};
        int lengths[12] = {1, 2};
        // The answer of a stream that has searched nothing yet.
        auto fresh = [&](const char** l, const int* n, int& index, unsigned& length) {
            ZELOBJ* other = nullptr;
            EXPECT_EQ(zelStreamCreate(&other, limit, dir.path().c_str(), nullptr, 0), ZEL_OK);
            EXPECT_EQ(zelStreamWrite(other, data.data(), static_cast<unsigned>(data.size())), ZEL_OK);
            // Takes the position from s after s has been searched, so the comparison relies on the
            // search not moving it; the Tell check in the loop confirms that.
            EXPECT_EQ(zelStreamSeek(other, static_cast<long>(Tell()), 0), ZEL_OK);
            int rc = zelStreamGetDelimitedLength(other, l, n, &index, &length);
            EXPECT_EQ(zelStreamDestroy(other), ZEL_OK);
            return rc;
        };
        // The changes build on one another: each starts from the list the previous one left, so
        // their order matters and a new one must fit in between.
        const std::vector<std::function<void()>> changes = {
            [] {},
            [&] { d0[0] = 'c'; },                           // the text itself
            [&] { d0[0] = 'f', lengths[0] = 2; },           // "f" and a NUL after it
            [&] { list[1] = d1; },                          // one more entry
            [&] { list[1] = nullptr; },                     // and gone again
            [&] { list[0] = same; lengths[0] = 1; },        // another pointer
            [&] { same[0] = 'b'; },                         // its text
            [&] { same[1] = 'z', lengths[0] = 3; },         // a longer test: "bz" and a NUL
            [&] { same[1] = '\r', lengths[0] = 2; },        // "b\r"
            [&] { same[1] = '\n'; },                        // a later byte alone
            [&] {                                           // many entries, kept beyond the inline ones
                // Fills entries 0 to 10 and leaves slot 11 of the 12 for the terminator, so the
                // list is as long as the array allows.
                for (int j = 0; j < 11; ++j) list[j] = "q", lengths[j] = 1;
                list[10] = d1;
                list[11] = nullptr;
            },
            [&] { lengths[10] = 3; },                       // a length alone
            [&] { list[9] = longText.c_str(), lengths[9] = 80; },  // long texts
            [&] { longText[79] = '!'; },
            [&] { list[1] = nullptr; },
            [&] { list[0] = nullptr; },                     // an empty list
        };
        for (size_t step = 0; step < changes.size(); ++step) {
            SCOPED_TRACE(step);
            changes[step]();
            // With "\n" as the only delimiter, 1 gives length 2, as the LF is at 3, while 6 is on
            // an LF and gives length 0.
            for (int pos : {1, 6}) {
                ASSERT_EQ(zelStreamSeek(s, pos, 0), ZEL_OK);
                // Both pairs start from equal values, so an output that neither stream writes does
                // not show up as a difference.
                int index = 7, expectIndex = 7;
                unsigned length = 9, expectLength = 9;
                EXPECT_EQ(zelStreamGetDelimitedLength(s, list, lengths, &index, &length), ZEL_OK);
                EXPECT_EQ(fresh(list, lengths, expectIndex, expectLength), ZEL_OK);
                EXPECT_EQ(index, expectIndex);
                EXPECT_EQ(length, expectLength);
                EXPECT_EQ(Tell(), static_cast<unsigned>(pos));
            }
        }
        // Bad lists fail as ever, also right after a good one, and a good one
        // works again after them.
        list[0] = d0, list[1] = nullptr, d0[0] = '\n', lengths[0] = 1;
        ASSERT_EQ(zelStreamSeek(s, 1, 0), ZEL_OK);
        int index = 7;
        unsigned length = 0;
        EXPECT_EQ(zelStreamGetDelimitedLength(s, list, lengths, &index, &length), ZEL_OK);
        // Lengths may be missing only for an empty list; with an entry in it the call is refused.
        EXPECT_EQ(zelStreamGetDelimitedLength(s, list, nullptr, &index, &length), ZEL_E_NULL_ARGUMENT);
        EXPECT_EQ(zelStreamGetDelimitedLength(s, nullptr, lengths, &index, &length), ZEL_E_NULL_ARGUMENT);
        EXPECT_EQ(zelStreamGetDelimitedLength(s, list, lengths, &index, &length), ZEL_OK);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(length, 2u);
    }
}

// Referred memory is the caller's, who may change it between searches: every
// search reads it as it is then. Bytes the stream owns change only through
// the stream, and every such change is seen by the next search.
TEST_F(Stream, SearchesSeeBytesAsTheyAreNow) {
    const char* lf[] = {"\n", nullptr};
    const int lfLength[] = {1};
    // Returns the length alone, which is the same for a delimiter at that distance and for data
    // that simply end there; the expected numbers have to be read with that in mind.
    auto delimited = [&](unsigned from) {
        EXPECT_EQ(zelStreamSeek(s, static_cast<long>(from), 0), ZEL_OK);
        int index = 7;
        unsigned length = 0;
        EXPECT_EQ(zelStreamGetDelimitedLength(s, lf, lfLength, &index, &length), ZEL_OK);
        return length;
    };
    std::string memory = std::string(100, 'a') + "\n" + std::string(100, 'b') + "\n";
    Make(1000);
    ZELOBJ* page = nullptr;
    ASSERT_EQ(zelStreamNewPageRef(s, &page, memory.data(), static_cast<unsigned>(memory.size())), ZEL_OK);
    ASSERT_EQ(zelStreamWritePage(s, page), ZEL_OK);
    EXPECT_EQ(delimited(0), 100u);
    EXPECT_EQ(delimited(101), 100u);
    memory[50] = '\n';
    memory[150] = '\n';
    EXPECT_EQ(delimited(0), 50u);
    // The new LF at 150 is 150 - 101 = 49 bytes ahead. An answer remembered from the search before
    // would still say 100.
    EXPECT_EQ(delimited(101), 49u);
    memory[50] = 'a';
    EXPECT_EQ(delimited(0), 100u);

    // Owned bytes: overwritten, cut and grown again, and written past a
    // seek beyond the end.
    ASSERT_EQ(zelStreamSetSize(s, 0), ZEL_OK);
    Put(std::string(3000, 'c') + "\n");
    EXPECT_EQ(delimited(0), 3000u);
    ASSERT_EQ(zelStreamSeek(s, 2000, 0), ZEL_OK);
    Put("\n");
    EXPECT_EQ(delimited(0), 2000u);
    EXPECT_EQ(delimited(2001), 999u);
    ASSERT_EQ(zelStreamSetSize(s, 1500), ZEL_OK);
    // The cut removed both LFs, at 2000 and at 3000, so the search runs to the new end at 1500.
    EXPECT_EQ(delimited(0), 1500u);
    ASSERT_EQ(zelStreamSeek(s, 0, 2), ZEL_OK);
    Put(std::string(10, 'd') + "\n");
    EXPECT_EQ(delimited(0), 1510u);
    ASSERT_EQ(zelStreamSeek(s, 100, 2), ZEL_OK);  // zero bytes, then a line end
    Put("\n");
    // The stream was 1511 bytes long; the seek adds 100 zero bytes and the LF lands at 1611, which
    // is 100 past the start of the search.
    EXPECT_EQ(delimited(1511), 100u);
}

TEST_F(Stream, ToFileCopiesTheWholeStreamAndKeepsThePosition) {
    Make(10);
    Put("0123456789abcdef");  // file part
    Put("XYZ");               // memory part
    EXPECT_EQ(zelStreamSeek(s, 5, 0), ZEL_OK);
    std::string out = dir / "copy.out";
    // Existing content tells the two modes apart: a last argument of 1 appends after "old>", and 0
    // replaces it. Both copies begin at byte 0 although the position is 5.
    ZelWriteFile(out, "old>");
    EXPECT_EQ(zelStreamToFile(s, out.c_str(), 1), ZEL_OK);
    EXPECT_EQ(ZelReadFile(out), "old>0123456789abcdefXYZ");
    EXPECT_EQ(zelStreamToFile(s, out.c_str(), 0), ZEL_OK);
    EXPECT_EQ(ZelReadFile(out), "0123456789abcdefXYZ");
    EXPECT_EQ(Tell(), 5u);
    EXPECT_EQ(zelStreamToFile(s, nullptr, 0), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStreamToFile(s, (dir.path() + "/no/such/dir").c_str(), 0), ZEL_E_FILE_OPEN);
    std::remove(out.c_str());
}

TEST_F(Stream, ToFileRefusesTheSpillFileItself) {
    std::string name = dir / "spill.dat";
    Make(4, name.c_str(), 1);
    Put("0123456789");
    // Opening the target for replacement would empty the very file the data are read from. The
    // call is refused, and the content afterwards is unharmed.
    EXPECT_EQ(zelStreamToFile(s, name.c_str(), 0), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(All(), "0123456789");
}

TEST_F(Stream, SetSize) {
    Make(10);
    Put("0123456789abcdef");  // file part of 16
    Put("XYZ");
    // 8 lies inside the 16 file bytes, so the rest of the file part and the 3 bytes in memory go.
    // The position, 19 until now, moves back to the new end; growing later leaves it where it is.
    EXPECT_EQ(zelStreamSetSize(s, 8), ZEL_OK);  // inside the file part
    EXPECT_EQ(Size(), 8u);
    EXPECT_EQ(Tell(), 8u);
    EXPECT_EQ(All(), "01234567");
    EXPECT_EQ(zelStreamSeek(s, 2, 0), ZEL_OK);
    EXPECT_EQ(zelStreamSetSize(s, 12), ZEL_OK);  // grows the memory part
    EXPECT_EQ(Tell(), 2u);
    EXPECT_EQ(All(), std::string("01234567\0\0\0\0", 12));
    EXPECT_EQ(Put("ab"), ZEL_OK);  // acts at the kept position
    EXPECT_EQ(All(), std::string("01ab4567\0\0\0\0", 12));
    EXPECT_EQ(zelStreamSetSize(s, 0), ZEL_OK);
    EXPECT_EQ(Size(), 0u);
    EXPECT_EQ(Tell(), 0u);
    EXPECT_EQ(Put("new"), ZEL_OK);
    EXPECT_EQ(All(), "new");
}

TEST_F(Stream, FlushMovesEverythingToTheFile) {
    Make(1000);
    EXPECT_EQ(zelStreamFlush(s), ZEL_OK);
    EXPECT_TRUE(dir.Files().empty());  // nothing to move, no file
    Put("abc");
    Put("def");
    EXPECT_EQ(zelStreamSeek(s, 4, 0), ZEL_OK);
    EXPECT_EQ(zelStreamFlush(s), ZEL_OK);
    // Far below the limit of 1000, so only the flush can have made the file. The position of 4 now
    // lies in the file part, and the read that follows must find the 'e' there.
    EXPECT_EQ(Spilled(), 6);
    EXPECT_EQ(Size(), 6u);
    EXPECT_EQ(Tell(), 4u);
    char c;
    unsigned got;
    EXPECT_EQ(zelStreamRead(s, &c, 1, &got), ZEL_OK);
    EXPECT_EQ(c, 'e');
    // Modify is refused once data were spilled.
    EXPECT_EQ(zelStreamModify(s, 10, nullptr, nullptr, 0), ZEL_E_ILLEGAL_CALL);
}

TEST_F(Stream, KeepDecidesWhetherTheFileSurvives) {
    std::string kept = dir / "kept.dat";
    Make(2, kept.c_str(), 1);
    Put("abcdef");
    // 2 bytes just fit the limit of 2. Keeping the file preserves what was spilled and nothing
    // more; a caller who wants the rest must flush before destroying the stream.
    Put("gh");  // still in memory: not written to the file at the end
    EXPECT_EQ(zelStreamDestroy(s), ZEL_OK);
    s = nullptr;
    EXPECT_EQ(ZelReadFile(kept), "abcdef");
    Make(2);
    Put("abcdef");
    EXPECT_EQ(zelStreamModify(s, 2, nullptr, nullptr, 0), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(zelStreamDestroy(s), ZEL_OK);
    s = nullptr;
    // The second stream, made without keep, took its own spill file with it; the kept one is
    // untouched.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"kept.dat"});
}

TEST_F(Stream, ModifyRetargetsAFreshStream) {
    Make(1000);
    std::string name = dir / "modified.dat";
    // Lowers the limit from 1000 to 4, so the 10 bytes go straight to the named file and can be
    // read there while the stream is still open.
    EXPECT_EQ(zelStreamModify(s, 4, nullptr, name.c_str(), 1), ZEL_OK);
    Put("0123456789");
    EXPECT_EQ(ZelReadFile(name), "0123456789");
}

TEST_F(Stream, ZeroCountWriteChangesNothing) {
    Make(100);
    EXPECT_EQ(zelStreamWrite(s, nullptr, 0), ZEL_OK);
    EXPECT_EQ(Size(), 0u);
    ZELOBJ* page;
    // An end-of-data answer here shows that the empty write left no empty page behind. The null
    // pointer is accepted only because the count is 0.
    EXPECT_EQ(zelStreamReadPage(s, &page), ZEL_E_EOF);
    EXPECT_EQ(zelStreamWrite(s, nullptr, 3), ZEL_E_NULL_ARGUMENT);
}

TEST(StreamInterface, ArgumentAndHandleChecks) {
    ZELOBJ* s = nullptr;
    EXPECT_EQ(zelStreamCreate(nullptr, 1, nullptr, nullptr, 0), ZEL_E_NULL_ARGUMENT);
    ASSERT_EQ(zelStreamCreate(&s, 100, nullptr, nullptr, 0), ZEL_OK);
    ZELOBJ* page = nullptr;
    ASSERT_EQ(zelStreamNewPage(s, &page, 4), ZEL_OK);
    void* data;
    unsigned size;
    int type = 0;
    EXPECT_EQ(zelObjectGetType(s, &type), ZEL_OK);
    EXPECT_EQ(type, ZEL_TYPE_STREAM);
    EXPECT_EQ(zelObjectGetType(page, &type), ZEL_OK);
    EXPECT_EQ(type, ZEL_TYPE_STREAMPAGE);
    // Three kinds of refusal are kept apart: a live handle of the wrong type is
    // ZEL_E_INVALID_OBJECT, a null handle ZEL_E_NULL_OBJECT, and any other null pointer tested
    // here ZEL_E_NULL_ARGUMENT.
    EXPECT_EQ(zelStreamPageGetInfo(s, &data, &size), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelStreamPageGetInfo(page, nullptr, &size), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStreamPageGetInfo(page, &data, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStreamWrite(page, "a", 1), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelStreamWrite(nullptr, "a", 1), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelStreamWritePage(s, s), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelStreamDeletePage(s, nullptr), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelStreamNewPage(s, nullptr, 4), ZEL_E_NULL_ARGUMENT);
    // Passes the live page as the output. The refused call must leave it as it is, since the same
    // handle is used and destroyed below.
    EXPECT_EQ(zelStreamNewPageCopy(s, &page, nullptr, 4), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStreamRead(s, &data, 1, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStreamGetSize(s, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStreamTell(s, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStreamIsEnd(s, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStreamReadPage(s, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelStreamDestroy(page), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelObjectDestroy(page), ZEL_OK);  // a page the caller still owns
    EXPECT_EQ(zelObjectDestroy(s), ZEL_OK);
}

// zelObjectDestroy refuses a page that the stream holds, as
// zelStreamDeletePage does, and leaves it alone.
TEST_F(Stream, ObjectDestroyLeavesHeldPagesAlone) {
    Make(100);
    ZELOBJ* page = nullptr;
    ASSERT_EQ(zelStreamNewPageCopy(s, &page, "abcdef", 6), ZEL_OK);
    ASSERT_EQ(zelStreamWritePage(s, page), ZEL_OK);
    EXPECT_EQ(zelObjectDestroy(page), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_ILLEGAL_CALL), "zelObjectDestroy");
    EXPECT_EQ(All(), "abcdef");
    ZELOBJ* view = nullptr;
    ASSERT_EQ(zelStreamSeek(s, 0, 0), ZEL_OK);
    ASSERT_EQ(zelStreamReadPage(s, &view), ZEL_OK);  // the page set's own view
    EXPECT_EQ(zelObjectDestroy(view), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(All(), "abcdef");

    // A page read from the file part is the stream's too.
    ZELOBJ* spilled = nullptr;
    // A second stream, as s keeps its data in memory. TearDown knows only s, so this one is
    // destroyed by hand.
    ASSERT_EQ(zelStreamCreate(&spilled, 4, dir.path().c_str(), nullptr, 0), ZEL_OK);
    ASSERT_EQ(zelStreamWrite(spilled, "0123456789", 10), ZEL_OK);
    ASSERT_EQ(zelStreamSeek(spilled, 0, 0), ZEL_OK);
    ASSERT_EQ(zelStreamReadPage(spilled, &view), ZEL_OK);
    EXPECT_EQ(zelObjectDestroy(view), ZEL_E_ILLEGAL_CALL);
    void* data = nullptr;
    unsigned size = 0;
    ASSERT_EQ(zelStreamPageGetInfo(view, &data, &size), ZEL_OK);
    EXPECT_EQ(std::string(static_cast<char*>(data), size), "0123456789");
    EXPECT_EQ(zelStreamDestroy(spilled), ZEL_OK);
}

// Another process cuts the spill file short: every reading call fails with
// -16, the delimiter search too.
TEST_F(Stream, DelimiterSearchOverACutSpillFileFails) {
    std::string name = dir / "spill.dat";
    Make(8, name.c_str());
    ASSERT_EQ(Put(std::string(100, 'x')), ZEL_OK);  // larger than the limit: to the file
    ASSERT_EQ(zelStreamSeek(s, 0, 0), ZEL_OK);
    // The stream still counts 100 bytes while the file has 10. None of those 10 is an LF, so the
    // search has to read on into the missing part, and must report that instead of taking the cut
    // for the end of the data.
    ASSERT_EQ(truncate(name.c_str(), 10), 0);
    const char* delims[] = {"\n", nullptr};
    int lengths[] = {1};
    int index = 7;
    unsigned length = 7;
    EXPECT_EQ(zelStreamGetDelimitedLength(s, delims, lengths, &index, &length), ZEL_E_FILE_READ);
    char buffer[100];
    unsigned got = 0;
    EXPECT_EQ(zelStreamRead(s, buffer, sizeof buffer, &got), ZEL_E_FILE_READ);
}

// Offsets at the ends of long, from the position and from the end, in the
// file part and in the memory part: refused, computed without overflow.
TEST_F(Stream, SeeksAtTheEndsOfLongAreRefused) {
    Make(8);
    ASSERT_EQ(Put(std::string(16, 'f')), ZEL_OK);  // the file part
    ASSERT_EQ(Put("mm"), ZEL_OK);                  // the memory part
    const long offsets[] = {LONG_MAX, LONG_MAX - 1, LONG_MIN, LONG_MIN + 1};
    // 3 lies in the 16 bytes of the file part and 17 on the second byte of the memory part.
    for (long start : {3L, 17L}) {
        ASSERT_EQ(zelStreamSeek(s, start, 0), ZEL_OK);
        for (int origin : {0, 1, 2})
            for (long offset : offsets) {
                SCOPED_TRACE(std::to_string(start) + " " + std::to_string(origin) + " " + std::to_string(offset));
                // A sum such as 3 + LONG_MAX does not fit in a long, and signed overflow is
                // undefined in C++, so the range has to be checked before adding.
                EXPECT_EQ(zelStreamSeek(s, offset, origin), ZEL_E_INVALID_SEEK);
                EXPECT_EQ(Tell(), static_cast<unsigned>(start));
            }
    }
    EXPECT_EQ(All(), std::string(16, 'f') + "mm");
}

TEST(StreamInterface, GlobalSettings) {
    EXPECT_EQ(zelSetGlobalStreamSettings(1000, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelSetGlobalStreamSettings(1000, "/var/tmp"), ZEL_OK);
    std::string tooLong(2048, 'd');
    EXPECT_EQ(zelSetGlobalStreamSettings(1000, tooLong.c_str()), ZEL_E_INVALID_ARGUMENT);
    // These settings outlive the test, so this last accepted call decides what later tests in the
    // same process find.
    EXPECT_EQ(zelSetGlobalStreamSettings(500u * 1024 * 1024, ""), ZEL_OK);
}

}  // namespace
