// Streams when the spill file cannot be made or written, and at the edge of
// their 32-bit sizes: the failing operation reports it and the stream keeps
// every byte it had.
#include "zel.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Pattern(size_t from, size_t count) {
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>('A' + (from + i) * 7 % 26);
    return s;
}

unsigned SizeOf(ZELOBJ* s) {
    unsigned n = 0;
    zelStreamGetSize(s, &n);
    return n;
}

// The whole stream read from the start, or a note of what went wrong.
std::string Content(ZELOBJ* s) {
    unsigned size = SizeOf(s), got = 0, pos = 0;
    zelStreamTell(s, &pos);
    std::string all(size, '\0');
    if (zelStreamSeek(s, 0, 0) != ZEL_OK) return "<seek failed>";
    if (size && zelStreamRead(s, &all[0], size, &got) != ZEL_OK) return "<read failed>";
    if (got != size) return "<short read>";
    zelStreamSeek(s, static_cast<long>(pos), 0);
    return all;
}

struct UnwritableDir {
    const char* what;
    std::string path;
};

TEST(StreamFaults, UnwritableSpillDirectoryKeepsEveryByte) {
    ZelScratchDir readOnly;
    chmod(readOnly.path().c_str(), 0500);
    std::vector<UnwritableDir> dirs = {{"missing", "/nonexistent-zel-spill-dir"}, {"proc", "/proc"}};
    // Root writes through permission bits; the read-only folder only counts
    // for other users.
    if (access(readOnly.path().c_str(), W_OK) != 0) dirs.push_back({"read-only", readOnly.path()});
    for (const auto& d : dirs) {
        SCOPED_TRACE(d.what);
        ZELOBJ* s = nullptr;
        ASSERT_EQ(zelStreamCreate(&s, 16, d.path.c_str(), nullptr, 0), ZEL_OK);
        std::string first = Pattern(0, 10);
        ASSERT_EQ(zelStreamWrite(s, first.data(), 10), ZEL_OK);
        EXPECT_EQ(zelStreamWrite(s, "0123456789", 10), ZEL_E_FILE_OPEN);
        const char *text = nullptr, *function = nullptr;
        zelGetLastError(&text, &function, nullptr);
        EXPECT_STREQ(text, "File open failed");
        EXPECT_STREQ(function, "CZelStreamFile::_EnsureFileOpen");
        unsigned pos = 0;
        zelStreamTell(s, &pos);
        EXPECT_EQ(pos, 10u);
        EXPECT_EQ(Content(s), first);
        EXPECT_EQ(zelStreamFlush(s), ZEL_E_FILE_OPEN);
        EXPECT_EQ(Content(s), first);
        ZELOBJ* page = nullptr;
        ASSERT_EQ(zelStreamNewPageCopy(s, &page, "abcdefghijklmnopqrst", 20), ZEL_OK);
        EXPECT_EQ(zelStreamWritePage(s, page), ZEL_E_FILE_OPEN);
        EXPECT_EQ(zelStreamDeletePage(s, page), ZEL_OK);  // still the caller's
        EXPECT_EQ(Content(s), first);
        // Bytes that fit keep going to memory.
        ASSERT_EQ(zelStreamSeek(s, 0, 2), ZEL_OK);
        EXPECT_EQ(zelStreamWrite(s, "xy", 2), ZEL_OK);
        EXPECT_EQ(Content(s), first + "xy");
        EXPECT_EQ(zelStreamDestroy(s), ZEL_OK);

        // A request larger than the limit goes to the file at once.
        ASSERT_EQ(zelStreamCreate(&s, 16, d.path.c_str(), nullptr, 0), ZEL_OK);
        std::string big = Pattern(0, 40);
        EXPECT_EQ(zelStreamWrite(s, big.data(), 40), ZEL_E_FILE_OPEN);
        EXPECT_EQ(SizeOf(s), 0u);
        EXPECT_EQ(zelStreamToFile(s, (d.path + "/copy").c_str(), 0), ZEL_E_FILE_OPEN);
        EXPECT_EQ(zelStreamDestroy(s), ZEL_OK);
    }
}

// Runs in a child process whose files may grow only to `fileLimit` bytes
// (SIGXFSZ ignored, so writes fail with EFBIG instead of killing it). Writes
// `chunk`-byte pieces until one fails, then checks that the failure was a
// write failure and that the stream still holds exactly what was written.
[[noreturn]] void FillUntilTheFileLimit(const char* dir, unsigned limit, unsigned chunk, rlim_t fileLimit) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {fileLimit, fileLimit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) {
        fprintf(stderr, "setrlimit failed\n");
        _exit(2);
    }
    ZELOBJ* s = nullptr;
    if (zelStreamCreate(&s, limit, dir, nullptr, 0) != ZEL_OK) _exit(3);
    size_t written = 0;
    int rc = ZEL_OK;
    while (written < 4 * fileLimit) {
        std::string piece = Pattern(written, chunk);
        rc = zelStreamWrite(s, piece.data(), chunk);
        if (rc != ZEL_OK) break;
        written += chunk;
    }
    if (rc != ZEL_E_FILE_WRITE) {
        fprintf(stderr, "expected -15, got %d after %zu bytes\n", rc, written);
        _exit(4);
    }
    if (SizeOf(s) != written) {
        fprintf(stderr, "size %u, written %zu\n", SizeOf(s), written);
        _exit(5);
    }
    if (Content(s) != Pattern(0, written)) {
        fprintf(stderr, "content differs after the failed spill\n");
        _exit(6);
    }
    // The stream goes on working: shrinking and writing within the file.
    if (zelStreamSetSize(s, static_cast<unsigned>(written / 2)) != ZEL_OK) _exit(7);
    std::string tail = Pattern(written / 2, chunk);
    if (zelStreamWrite(s, tail.data(), chunk) != ZEL_OK) _exit(8);
    if (Content(s) != Pattern(0, written / 2 + chunk)) {
        fprintf(stderr, "content differs after going on\n");
        _exit(9);
    }
    zelStreamDestroy(s);
    _exit(0);
}

TEST(StreamFaults, FileSizeLimitInTheMiddleOfASpill) {
    ZelScratchDir dir;
    // Spills of 16 KiB: the seventh runs into the limit part-way.
    EXPECT_EXIT(FillUntilTheFileLimit(dir.path().c_str(), 16384, 4096, 100000), ::testing::ExitedWithCode(0), "");
    // Requests larger than the limit go to the file directly.
    EXPECT_EXIT(FillUntilTheFileLimit(dir.path().c_str(), 1000, 3000, 100000), ::testing::ExitedWithCode(0), "");
    // Many small pages per spill.
    EXPECT_EXIT(FillUntilTheFileLimit(dir.path().c_str(), 20000, 7, 100000), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(dir.Files().empty());
}

// A copy that the file limit cuts short fails with -15 and leaves the file
// it was to replace as it was, with nothing else in its folder.
[[noreturn]] void CopyUnderTheFileLimit(const char* path, rlim_t fileLimit) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {fileLimit, fileLimit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
    ZELOBJ* s = nullptr;
    if (zelStreamCreate(&s, 1u << 20, nullptr, nullptr, 0) != ZEL_OK) _exit(3);
    std::string data = Pattern(0, 50000);
    if (zelStreamWrite(s, data.data(), 50000) != ZEL_OK) _exit(4);
    int rc = zelStreamToFile(s, path, 0);
    zelStreamDestroy(s);
    _exit(rc == ZEL_E_FILE_WRITE ? 0 : 5);
}

TEST(StreamFaults, AFailedCopyKeepsTheOldFile) {
    ZelScratchDir dir;
    std::string path = dir / "copy.out";
    std::string old = Pattern(7, 20000);
    ZelWriteFile(path, old);
    EXPECT_EXIT(CopyUnderTheFileLimit(path.c_str(), 10000), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ZelReadFile(path), old);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"copy.out"});
}

// A stream of 2^32 - 16 bytes: one referring page over a reserved, untouched
// mapping (reference mode never spills it).
class HugeStream : public ::testing::Test {
protected:
    void SetUp() override {
        if (sizeof(void*) < 8) GTEST_SKIP() << "needs a 64-bit address space";
        map = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB";
        ASSERT_EQ(zelStreamCreate(&s, 100, nullptr, nullptr, 0), ZEL_OK);
        ZELOBJ* page = nullptr;
        ASSERT_EQ(zelStreamNewPageRef(s, &page, map, kSize), ZEL_OK);
        ASSERT_EQ(zelStreamWritePage(s, page), ZEL_OK);
    }
    void TearDown() override {
        if (s) zelStreamDestroy(s);
        if (map && map != MAP_FAILED) munmap(map, kSize);
    }
    static constexpr unsigned kSize = 0xFFFFFFF0u;
    void* map = nullptr;
    ZELOBJ* s = nullptr;
};

TEST_F(HugeStream, NothingWrapsPastThirtyTwoBits) {
    EXPECT_EQ(SizeOf(s), kSize);
    EXPECT_EQ(zelStreamWrite(s, "0123456789abcdef", 16), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(SizeOf(s), kSize);
    EXPECT_EQ(zelStreamWrite(s, "0123456789abcde", 15), ZEL_OK);  // up to 2^32 - 1 exactly
    EXPECT_EQ(SizeOf(s), 0xFFFFFFFFu);
    unsigned pos = 0;
    zelStreamTell(s, &pos);
    EXPECT_EQ(zelStreamWrite(s, "z", 1), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(zelStreamSeek(s, 1, 1), ZEL_E_INVALID_SEEK);
    EXPECT_EQ(zelStreamSeek(s, LONG_MAX, 0), ZEL_E_INVALID_SEEK);
    EXPECT_EQ(zelStreamSeek(s, LONG_MIN, 2), ZEL_E_INVALID_SEEK);
    unsigned after = 0;
    zelStreamTell(s, &after);
    EXPECT_EQ(after, pos);
    ZELOBJ* page = nullptr;
    static char one[1] = {'p'};
    ASSERT_EQ(zelStreamNewPageRef(s, &page, one, 1), ZEL_OK);
    EXPECT_EQ(zelStreamWritePage(s, page), ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(zelStreamDeletePage(s, page), ZEL_OK);
    // Positions above 2^31 are reachable, and reads there work.
    ASSERT_EQ(zelStreamSeek(s, -15, 2), ZEL_OK);
    char back[16];
    unsigned got = 0;
    EXPECT_EQ(zelStreamRead(s, back, 16, &got), ZEL_OK);
    EXPECT_EQ(std::string(back, got), "0123456789abcde");
}

}  // namespace
