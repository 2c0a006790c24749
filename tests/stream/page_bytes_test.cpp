// Class-level tests of where owned page bytes come from (mapped blocks for
// large pages, malloc for small ones) and of the blocks a page set keeps for
// its next pages.
#include "stream/stream.h"
#include "stream/stream_page_bytes.h"
#include "stream/stream_page_set.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/last_error.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const unsigned kBig = 1u << 20;  // a mapped block
const size_t kSystemPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

bool AllZero(const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

TEST(PageBytes, SmallBlocksFromMallocLargeOnesMapped) {
    size_t capacity = 99;
    EXPECT_EQ(ZelAllocPageBytes(0, false, capacity), nullptr);
    EXPECT_EQ(capacity, 0u);

    const struct {
        unsigned size;
        bool mapped;
    } cases[] = {{1, false}, {kZelMappedBlock - 1, false}, {kZelMappedBlock, true}, {kZelMappedBlock + 1, true}, {kBig, true}};
    for (const auto& c : cases) {
        for (bool zero : {false, true}) {
            void* p = ZelAllocPageBytes(c.size, zero, capacity);
            ASSERT_NE(p, nullptr) << c.size;
            EXPECT_EQ(ZelIsMappedBlock(capacity), c.mapped) << c.size;
            EXPECT_GE(capacity, c.size);
            EXPECT_EQ(capacity, c.mapped ? (c.size + kSystemPage - 1) / kSystemPage * kSystemPage : c.size);
            if (zero) {
                EXPECT_TRUE(AllZero(p, capacity)) << c.size;
            }
            std::memset(p, 0xAB, capacity);  // every byte of the capacity is usable
            ZelFreePageBytes(p, capacity);
        }
    }
    ZelFreePageBytes(nullptr, 0);
}

struct Block {
    void* data;
    size_t capacity;
};
Block Alloc(unsigned size) {
    Block b{nullptr, 0};
    b.data = ZelAllocPageBytes(size, false, b.capacity);
    return b;
}

TEST(PageBlockCache, KeepsMappedBlocksWithinItsBounds) {
    CZelPageBlockCache cache;
    Block small = Alloc(1000);
    EXPECT_FALSE(cache.Keep(small.data, small.capacity, SIZE_MAX));  // malloc'd: not kept
    ZelFreePageBytes(small.data, small.capacity);

    Block b = Alloc(kBig);
    EXPECT_FALSE(cache.Keep(b.data, b.capacity, kBig - 1));  // no room
    ASSERT_TRUE(cache.Keep(b.data, b.capacity, kBig));
    EXPECT_EQ(cache.GetBytes(), b.capacity);
    Block c = Alloc(kBig);
    EXPECT_FALSE(cache.Keep(c.data, c.capacity, kBig + kBig / 2));  // both would not fit the room
    ZelFreePageBytes(c.data, c.capacity);

    // At most kBytes, and at most kBlocks blocks.
    size_t capacity = 0;
    void* back = cache.Take(kBig, capacity);
    ASSERT_EQ(back, b.data);
    ZelFreePageBytes(back, capacity);
    unsigned kept = 0;
    for (;;) {
        Block m = Alloc(kBig);
        if (!cache.Keep(m.data, m.capacity, SIZE_MAX)) {
            ZelFreePageBytes(m.data, m.capacity);
            break;
        }
        ++kept;
    }
    EXPECT_EQ(kept, CZelPageBlockCache::kBytes / kBig);
    EXPECT_LE(cache.GetBytes(), CZelPageBlockCache::kBytes);
    cache.Release(2 * kBig);
    EXPECT_EQ(cache.GetBytes(), 2 * size_t(kBig));
    cache.Release(0);
    EXPECT_EQ(cache.GetCount(), 0u);

    for (unsigned i = 0; i < CZelPageBlockCache::kBlocks; ++i) {
        Block m = Alloc(kZelMappedBlock);
        ASSERT_TRUE(cache.Keep(m.data, m.capacity, SIZE_MAX));
    }
    Block extra = Alloc(kZelMappedBlock);
    EXPECT_FALSE(cache.Keep(extra.data, extra.capacity, SIZE_MAX));
    ZelFreePageBytes(extra.data, extra.capacity);
}

TEST(PageBlockCache, TakesTheSmallestBlockThatFitsWithLittleWaste) {
    CZelPageBlockCache cache;
    Block large = Alloc(4 * kBig), mid = Alloc(kBig);
    ASSERT_TRUE(cache.Keep(large.data, large.capacity, SIZE_MAX));
    ASSERT_TRUE(cache.Keep(mid.data, mid.capacity, SIZE_MAX));
    size_t capacity = 0;
    EXPECT_EQ(cache.Take(kBig / 2, capacity), nullptr);  // half of the block would lie idle
    EXPECT_EQ(cache.Take(kBig + 1, capacity), nullptr);  // 4 MiB for 1 MiB: too much waste
    void* got = cache.Take(kBig - kBig / 8, capacity);
    EXPECT_EQ(got, mid.data);
    EXPECT_EQ(capacity, mid.capacity);
    ZelFreePageBytes(got, capacity);
    EXPECT_EQ(cache.GetBytes(), large.capacity);  // freed with the cache
}

std::string Pattern(unsigned n, char c) { return std::string(n, c); }

// Lazily freed resident memory of the process, in KiB (-1 when the system
// does not say).
long LazyFreeKiB() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("LazyFree:", 0) == 0) return std::stol(line.substr(9));
    return -1;
}

// Sets a bound for the test on an empty pool, and puts the old one back.
class PagePool : public ::testing::Test {
protected:
    void SetUp() override {
        ZelPagePoolRelease();
        _old = ZelPagePoolSetBound(8 * size_t(kBig));
    }
    void TearDown() override {
        ZelPagePoolRelease();
        ZelPagePoolSetBound(_old);
    }
    size_t _old = 0;
};

TEST_F(PagePool, FreedBlocksWaitLazilyFreedForTheNextOfTheirCapacity) {
    Block a = Alloc(kBig);
    std::memset(a.data, 'a', a.capacity);
    long lazyBefore = LazyFreeKiB();
    ZelFreePageBytes(a.data, a.capacity);
    EXPECT_EQ(ZelPagePoolBytes(), a.capacity);
    if (lazyBefore >= 0) {
        EXPECT_GE(LazyFreeKiB() - lazyBefore, static_cast<long>(a.capacity / 1024) / 2);  // the system may take some at once
    }
    // Another capacity, or zero bytes asked for, never take it.
    Block other = Alloc(kBig + static_cast<unsigned>(kSystemPage));
    EXPECT_NE(other.data, a.data);
    Block zeros{nullptr, 0};
    zeros.data = ZelAllocPageBytes(kBig, true, zeros.capacity);
    ASSERT_NE(zeros.data, nullptr);
    EXPECT_NE(zeros.data, a.data);
    EXPECT_TRUE(AllZero(zeros.data, zeros.capacity));
    // The same capacity does, whatever its bytes are now.
    Block again = Alloc(kBig - 100);
    EXPECT_EQ(again.data, a.data);
    EXPECT_EQ(again.capacity, a.capacity);
    EXPECT_EQ(ZelPagePoolBytes(), 0u);
    std::memset(again.data, 'b', again.capacity);
    for (Block b : {other, zeros, again}) ZelFreePageBytes(b.data, b.capacity);
    EXPECT_EQ(ZelPagePoolBytes(), other.capacity + zeros.capacity + again.capacity);
}

TEST_F(PagePool, KeepsNoMoreThanItsBound) {
    std::vector<Block> blocks;
    for (int i = 0; i < 12; ++i) blocks.push_back(Alloc(kBig));
    for (Block b : blocks) ZelFreePageBytes(b.data, b.capacity);
    EXPECT_EQ(ZelPagePoolBytes(), 8 * size_t(kBig));  // the other four were unmapped
    ZelPagePoolSetBound(3 * size_t(kBig));
    EXPECT_LE(ZelPagePoolBytes(), 3 * size_t(kBig));
    ZelPagePoolRelease();
    EXPECT_EQ(ZelPagePoolBytes(), 0u);
    // A bound of 0 keeps nothing.
    ZelPagePoolSetBound(0);
    Block b = Alloc(kBig);
    ZelFreePageBytes(b.data, b.capacity);
    EXPECT_EQ(ZelPagePoolBytes(), 0u);
}

// A destroyed stream's pages carry the next stream's bytes, on any thread,
// and each stream reads back exactly what it wrote.
TEST_F(PagePool, DestroyedStreamsPagesServeTheNextStreams) {
    auto roundTrip = [](char fill, std::vector<void*>* pages) {
        CZelStream stream(64u << 20, "/tmp", nullptr, 0);
        std::string bytes = Pattern(kBig, fill);
        for (int i = 0; i < 4; ++i) stream.Write(bytes.data(), kBig);
        stream.Seek(0, 0);
        bool same = true;
        while (!stream.IsEnd()) {
            CZelStreamPage& page = stream.ReadPage();
            if (pages) pages->push_back(page.GetData());
            same = same && page.GetSize() == kBig && std::memcmp(page.GetData(), bytes.data(), kBig) == 0;
        }
        return same && stream.GetSize() == 4 * kBig;
    };
    std::vector<void*> first, second;
    ASSERT_TRUE(roundTrip('x', &first));
    EXPECT_EQ(ZelPagePoolBytes(), 4 * size_t(kBig));
    ASSERT_TRUE(roundTrip('y', &second));
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, second);

    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                if (!roundTrip(static_cast<char>('a' + t), nullptr)) ++bad;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_LE(ZelPagePoolBytes(), 8 * size_t(kBig));
}


std::string ContentOf(CZelStreamPageSet& set) {
    set.Seek(0, 0);
    std::string all(set.GetSize(), '\0');
    if (!all.empty()) set.Read(&all[0], set.GetSize());
    return all;
}

TEST(PageSetCache, EmptiedBlocksServeTheNextPages) {
    CZelStreamPageSet set;
    set._SetCacheRoom(64u << 20);
    std::vector<void*> first;
    for (int i = 0; i < 4; ++i) {
        std::unique_ptr<CZelStreamPage> page(set._MakePage(kBig));
        std::memset(page->GetData(), 'a' + i, kBig);
        first.push_back(page->GetData());
        set.WritePage(*page, kBig - 10);
        page.release();
    }
    set.SetSize(0);
    EXPECT_EQ(set._GetCachedBytes(), 4 * size_t(kBig));
    // A copy that goes past the end takes a kept block and holds the new bytes.
    std::string bytes = Pattern(kBig, 'z');
    set.Write(bytes.data(), kBig);
    std::unique_ptr<CZelStreamPage> page(set._MakePage(kBig));
    EXPECT_NE(std::find(first.begin(), first.end(), page->GetData()), first.end());
    std::memset(page->GetData(), 'y', kBig);
    set.WritePage(*page, kBig);
    page.release();
    EXPECT_EQ(set._GetCachedBytes(), 2 * size_t(kBig));
    EXPECT_EQ(ContentOf(set), bytes + Pattern(kBig, 'y'));
}

TEST(PageSetCache, PagesAndKeptBlocksStayWithinTheRoom) {
    const unsigned room = 5 * kBig;
    CZelStreamPageSet set;
    set._SetCacheRoom(room);
    std::string bytes = Pattern(kBig, 'q');
    for (int i = 0; i < 4; ++i) set.Write(bytes.data(), kBig);
    set.SetSize(0);
    EXPECT_EQ(set._GetCachedBytes(), 4 * size_t(kBig));
    // New bytes that do not come from the kept blocks push them out.
    std::string other = Pattern(3 * kBig, 'r');
    set.Write(other.data(), 3 * kBig);
    EXPECT_LE(set.GetSize() + set._GetCachedBytes(), room);
    EXPECT_EQ(ContentOf(set), other);
    // Shrinking the room frees kept blocks at once.
    set._SetCacheRoom(3 * kBig);
    EXPECT_EQ(set._GetCachedBytes(), 0u);
    // A set without a stream keeps nothing.
    CZelStreamPageSet bare;
    bare.Write(bytes.data(), kBig);
    bare.SetSize(0);
    EXPECT_EQ(bare._GetCachedBytes(), 0u);
}

TEST(StreamCache, TheLimitBoundsTheKeptBlocks) {
    CZelStream stream(2 * kBig, "/tmp", nullptr, 0);
    std::string bytes = Pattern(kBig, 'k');
    stream.Write(bytes.data(), kBig);
    stream.Write(bytes.data(), kBig);
    stream.SetSize(0);
    EXPECT_EQ(stream._GetCachedBytes(), 2 * size_t(kBig));
    // A page made and deleted unwritten goes back as well.
    CZelStreamPage* page = stream.NewPage(kBig);
    EXPECT_EQ(stream._GetCachedBytes(), size_t(kBig));
    stream.DeletePage(*page);
    EXPECT_EQ(stream._GetCachedBytes(), 2 * size_t(kBig));
    // Bytes in memory and kept blocks never pass the limit together.
    stream.Write(bytes.data(), kBig / 2);
    EXPECT_LE(stream.GetMemorySize() + stream._GetCachedBytes(), 2 * size_t(kBig));
    // A lower limit frees kept blocks at once.
    stream.SetSize(0);
    stream.Modify(kBig / 2, "/tmp", nullptr, 0);
    EXPECT_EQ(stream._GetCachedBytes(), 0u);
}

// A mapping the system refuses is -10, and the stream is as it was. Run in
// a child process whose address space is capped just above what it uses.
TEST(StreamCache, ARefusedMappingIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own mappings need the address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers' own mappings need the address space";
#endif
#endif
    CZelStream stream(64u << 20, "/tmp", nullptr, 0);
    std::string small = Pattern(100, 's'), big = Pattern(4 * kBig, 'b');
    stream.Write(small.data(), 100);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Blocks waiting in the pool are mapped already and would serve the
        // request: the system has to be asked.
        ZelPagePoolRelease();
        std::ifstream status("/proc/self/status");
        std::string line;
        long long kb = -1;
        while (std::getline(status, line))
            if (line.rfind("VmSize:", 0) == 0) kb = std::stoll(line.substr(7));
        struct rlimit cap;
        cap.rlim_cur = cap.rlim_max = static_cast<rlim_t>(kb + 1024) * 1024;  // 1 MiB to spare
        if (kb < 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(2);
        int rc = ZelStatusOf([&] { stream.Write(big.data(), 4 * kBig); });
        int rcPage = ZelStatusOf([&] { stream.NewPage(4 * kBig); });
        bool intact = stream.GetSize() == 100 && stream.Tell() == 100 && stream.GetPageMode() == 0;
        _exit(rc == ZEL_E_NO_MEMORY && rcPage == ZEL_E_NO_MEMORY && intact ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
