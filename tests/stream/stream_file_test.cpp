// Class-level tests of the file part, its helpers and the delimiter test.
#include "frame/exception.h"
#include "stream/stream.h"
#include "stream/stream_file.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include "support/last_error.h"
#include <sys/stat.h>
#include <cstring>
#include <string>

namespace {

void Put(CZelStreamFile& f, const std::string& bytes) { f.Write(bytes.data(), static_cast<unsigned>(bytes.size())); }

// Seeking to the end or start of an empty part targets offset 0 and needs no file. A seek beyond
// it does need one, as the Seek(3, 0) in UnopenableFileRaisesFileOpen shows.
TEST(StreamFile, NoFileUntilBytesArrive) {
    ZelScratchDir dir;
    {
        CZelStreamFile f(dir.path().c_str(), nullptr, 0);
        EXPECT_EQ(f.Tell(), 0);
        f.Seek(0, 2);
        f.Seek(0, 0);
        EXPECT_FALSE(f.IsOpen());
        EXPECT_TRUE(dir.Files().empty());
        char b;
        // With no file open, reading raises end-of-file. Once the file exists, a read at the end
        // returns a count of 0 instead.
        EXPECT_EQ(ZelStatusOf([&] { f.Read(&b, 1); }), ZEL_E_EOF);
    }
    EXPECT_TRUE(dir.Files().empty());
}

TEST(StreamFile, GeneratedNameIsNewPrivateAndRemoved) {
    ZelScratchDir dir;
    std::string name;
    {
        CZelStreamFile f(dir.path().c_str(), nullptr, 0);
        Put(f, "0123456789");
        name = f.GetName();
        ASSERT_EQ(dir.Files().size(), 1u);
        EXPECT_EQ(dir.Files()[0].compare(0, 3, "zel"), 0);
        EXPECT_EQ(name, dir / dir.Files()[0]);
        struct stat st;
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // Read through a separate handle while f is still open, so the written bytes must already
        // have reached the file.
        EXPECT_EQ(ZelReadFile(name), "0123456789");
    }
    EXPECT_TRUE(dir.Files().empty());
    // A trailing slash in the directory makes no difference.
    {
        // The last argument, 1, keeps the file after the destructor, which lets its content be
        // checked outside this block.
        CZelStreamFile f((dir.path() + "/").c_str(), nullptr, 1);
        Put(f, "x");
        name = f.GetName();
        EXPECT_EQ(name.find("//"), std::string::npos);
    }
    EXPECT_EQ(ZelReadFile(name), "x");  // kept
}

TEST(StreamFile, DefaultDirectoryIsTmp) {
    std::string name;
    {
        CZelStreamFile f(nullptr, nullptr, 0);
        Put(f, "abc");
        name = f.GetName();
        EXPECT_EQ(name.compare(0, 8, "/tmp/zel"), 0) << name;
        EXPECT_EQ(ZelFileSize(name), 3);
    }
    EXPECT_EQ(ZelFileSize(name), -1);
}

TEST(StreamFile, GivenNameIsTruncatedAndRemovedUnlessKept) {
    ZelScratchDir dir;
    std::string path = dir / "given.dat";
    ZelWriteFile(path, "old content");
    {
        CZelStreamFile f(nullptr, path.c_str(), 0);
        // Opening cuts the old file first; otherwise "new" over "old content" would read "new
        // content".
        Put(f, "new");
        EXPECT_EQ(ZelReadFile(path), "new");
    }
    EXPECT_EQ(ZelFileSize(path), -1);
    ZelWriteFile(path, "untouched");
    { CZelStreamFile f(nullptr, path.c_str(), 0); }
    EXPECT_EQ(ZelFileSize(path), -1);  // removed even though nothing was written
    ZelWriteFile(path, "kept");
    {
        CZelStreamFile f(nullptr, path.c_str(), 1);
        Put(f, "stays");
    }
    EXPECT_EQ(ZelReadFile(path), "stays");
}

// One part is carried through the whole test, so each expectation depends on the position and size
// left by the steps before it.
TEST(StreamFile, SizeFollowsWritesAndSeeks) {
    ZelScratchDir dir;
    CZelStreamFile f(dir.path().c_str(), nullptr, 0);
    Put(f, "0123456789");
    f.Seek(2, 0);
    // Five bytes at offset 2 end at 7, inside the existing 10, so the size stays while the
    // position moves.
    Put(f, "abcde");
    EXPECT_EQ(f.GetSize(), 10u);
    EXPECT_EQ(f.Tell(), 7);
    // From 7, five more bytes end at 12, two past the old end, and the size grows to match.
    Put(f, "VWXYZ");
    EXPECT_EQ(f.GetSize(), 12u);
    f.Seek(-3, 2);
    EXPECT_EQ(f.Tell(), 9);
    char buf[16];
    EXPECT_EQ(f.Read(buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "XYZ");
    EXPECT_TRUE(f.IsEof());
    // 12 - 13 gives -1; a seek before the start is refused and leaves the position at 12.
    EXPECT_EQ(ZelStatusOf([&] { f.Seek(-13, 2); }), ZEL_E_FILE_SEEK);
    EXPECT_EQ(f.Tell(), 12);
    // Seeking past the end raises the reported size to 15 without writing bytes, so size and
    // physical length differ until the gap is filled.
    f.Seek(15, 0);
    EXPECT_EQ(f.GetSize(), 15u);
    EXPECT_EQ(f.Read(buf, 4), 0u);
    // After a read that stopped at the physical end, the file goes on.
    f.Seek(10, 0);
    EXPECT_EQ(f.Read(buf, 5), 2u);  // the physical file holds 12 bytes
    f.Seek(12, 0);
    Put(f, "!");
    f.Seek(0, 0);
    EXPECT_EQ(f.Read(buf, 13), 13u);
    EXPECT_EQ(std::string(buf, 13), "01abcdeVWXYZ!");
    // Shortening gives the bytes back and never hands them out again.
    f.SetSize(4);
    // The position was 13 after the last read; shortening pulls it back to the new end.
    EXPECT_EQ(f.Tell(), 4);
    EXPECT_EQ(ZelFileSize(f.GetName()), 4);
    f.Seek(0, 0);
    EXPECT_EQ(f.Read(buf, 13), 4u);
}

TEST(StreamFile, ModifyOnlyWhileEmpty) {
    ZelScratchDir dir;
    std::string first = dir / "first", second = dir / "second";
    ZelWriteFile(first, "x");
    CZelStreamFile f(nullptr, first.c_str(), 1);
    // Allowed because nothing has been written yet. From here on the part uses the second name and
    // the new keep flag.
    f.Modify(nullptr, second.c_str(), 0);
    EXPECT_EQ(ZelFileSize(first), -1);  // the old file goes, whatever keep said
    Put(f, "data");
    EXPECT_EQ(ZelReadFile(second), "data");
    // With four bytes in the file the change is refused, and the current file must stay as it is.
    EXPECT_EQ(ZelStatusOf([&] { f.Modify(dir.path().c_str(), nullptr, 0); }), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(ZelReadFile(second), "data");
}

TEST(StreamFile, UnopenableFileRaisesFileOpen) {
    CZelStreamFile missing("/nonexistent-zel-dir", nullptr, 0);
    EXPECT_EQ(ZelStatusOf([&] { missing.Write("a", 1); }), ZEL_E_FILE_OPEN);
    EXPECT_EQ(missing.GetSize(), 0u);
    EXPECT_EQ(ZelStatusOf([&] { missing.Seek(3, 0); }), ZEL_E_FILE_OPEN);
    CZelStreamFile named(nullptr, "/nonexistent-zel-dir/file", 0);
    EXPECT_EQ(ZelStatusOf([&] { named.Write("a", 1); }), ZEL_E_FILE_OPEN);
}

TEST(StreamFile, DelimitedLengthLeavesThePosition) {
    ZelScratchDir dir;
    CZelStreamFile f(dir.path().c_str(), nullptr, 0);
    Put(f, "abc\nd");
    f.Seek(0, 0);
    const char* delims[] = {"\r\n", "\n", nullptr};
    int lengths[] = {2, 1};
    int index = 5;
    // Three bytes precede the line feed at offset 3. Index 1 is its place in the list, since no CR
    // LF matches there.
    EXPECT_EQ(f.GetDelimitedLength(delims, lengths, index), 3u);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(f.Tell(), 0);
    f.Seek(4, 0);
    // Only "d" is left, so the length is everything up to the end and index -1 reports that no
    // delimiter was found.
    EXPECT_EQ(f.GetDelimitedLength(delims, lengths, index), 1u);
    EXPECT_EQ(index, -1);
}

TEST(StreamFile, DelimiterAcrossTheReadAheadBlockAndTheEnd) {
    ZelScratchDir dir;
    CZelStreamFile f(dir.path().c_str(), nullptr, 0);
    // CR LF split at the 256 KiB read-ahead border, and a CR at the end
    // whose LF lies beyond the file part.
    std::string data(600 * 1024, 'x');
    // The CR is the last byte of the first block and the LF the first byte of the next, so a
    // search confined to one block would miss the pair.
    data[256 * 1024 - 1] = '\r';
    data[256 * 1024] = '\n';
    data.back() = '\r';
    f.Write(data.data(), static_cast<unsigned>(data.size()));
    const char* delims[] = {"\r\n", "\n", nullptr};
    int lengths[] = {2, 1};
    CZelDelimiterSet set(delims, lengths, "test");
    int index = 9;
    f._SetPosition(0);
    EXPECT_EQ(f._Scan(set, index, nullptr, 0), 256u * 1024 - 1);
    EXPECT_EQ(index, 0);
    f._SetPosition(256 * 1024 + 1);
    const unsigned char lf = '\n';
    // The extra byte stands for what follows the file part and completes the final CR LF. The
    // length excludes the CR: 614400 - 1 - 262145 = 352254.
    EXPECT_EQ(f._Scan(set, index, &lf, 1), data.size() - 1 - (256 * 1024 + 1));
    EXPECT_EQ(index, 0);
    // Without the following byte the same CR is ordinary data, so the length is one more, 352255.
    // Starting again from the same offset also relies on the scan leaving the position alone.
    EXPECT_EQ(f._Scan(set, index, nullptr, 0), data.size() - (256 * 1024 + 1));
    EXPECT_EQ(index, -1);
}

TEST(StreamFile, ReadAheadFollowsWrites) {
    ZelScratchDir dir;
    CZelStreamFile f(dir.path().c_str(), nullptr, 0);
    Put(f, "aaaaaaaaaa");
    char buf[10];
    f.Seek(0, 0);
    f.Read(buf, 4);  // loads the read-ahead block
    f.Seek(2, 0);
    // These bytes lie inside the block already loaded; if the write did not update or drop it, the
    // next read would return the old "aa".
    Put(f, "BB");
    f.Seek(0, 0);
    EXPECT_EQ(f.Read(buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), "aaBBaaaaaa");
}

TEST(StreamFileHelpers, FopenModes) {
    ZelScratchDir dir;
    std::string path = dir / "f";
    for (const char* bad : {"r", "rb", "w", "a+", "", "wb+x"}) EXPECT_EQ(FOPEN(path.c_str(), bad), nullptr) << bad;
    CZelBinaryFile* w = FOPEN(path.c_str(), "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->WriteAt(0, "abc", 3));
    // A "wb" file keeps its bytes even when deleted without Close, unlike the "ab" file further
    // down.
    delete w;
    CZelBinaryFile* a = FOPEN(path.c_str(), "ab");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->WriteAt(0, "de", 2));  // appends whatever the offset
    // Close makes the appended bytes final, so the delete that follows does not cut them off.
    EXPECT_TRUE(a->Close());
    delete a;
    EXPECT_EQ(ZelReadFile(path), "abcde");
    // An appended copy given up before Close is cut back.
    a = FOPEN(path.c_str(), "ab");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->WriteAt(0, "fg", 2));
    EXPECT_EQ(ZelReadFile(path), "abcdefg");
    delete a;
    EXPECT_EQ(ZelReadFile(path), "abcde");
    EXPECT_EQ(FOPEN((dir.path() + "/missing/f").c_str(), "wb+"), nullptr);
}

TEST(StreamFileHelpers, TempFilesAreNeverShared) {
    ZelScratchDir dir;
    CZelString<char> a, b;
    CZelBinaryFile* fa = ZelCreateTempFile(dir.path().c_str(), "zel", a);
    CZelBinaryFile* fb = ZelCreateTempFile(dir.path().c_str(), "zel", b);
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    // Directory and prefix are the same for both calls, so the names can differ only in the
    // generated part.
    EXPECT_STRNE(a.GetPtr(), b.GetPtr());
    delete fa;
    delete fb;
    CZelString<char> none;
    EXPECT_EQ(ZelCreateTempFile("/nonexistent-zel-dir", "zel", none), nullptr);
    EXPECT_EQ(none.GetLen(), 0u);
}

TEST(StreamDelimiterMatch, Rules) {
    const char* delims[] = {"\r\n", "\n", "ab", nullptr};
    // A length of 0 does not match everything: "ax" matches "ab" on its first character, while "b"
    // and the empty buffer match nothing.
    int lengths[] = {2, 1, 0};
    const struct {
        const char* buffer;
        int index;
    } cases[] = {{"\r\nx", 0}, {"\n", 1}, {"\rx", -1}, {"ax", 2}, {"", -1}, {"b", -1}};
    for (const auto& c : cases) {
        // Starting from 42 proves that index is also set when nothing matches, to -1.
        int index = 42;
        EXPECT_EQ(CZelStream::DelimiterMatch(c.buffer, delims, lengths, index), c.index != -1) << c.buffer;
        EXPECT_EQ(index, c.index) << c.buffer;
    }
}

}  // namespace
