// The map set cache and the path split, against the stand-in engine.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fake_engine.h"
#include "map/map_set_cache.h"
#include "map/path.h"
#include "support/last_error.h"

namespace {

// Follows map sets through CZelMapSetCache by comparing reference counts with the engine's load
// and free counters. Load and Get each take a reference, which Unload or GiveBack returns; Reload
// puts a new map set under the name and retires the old one while somebody still holds it. Errors
// arrive as exceptions, which ZelStatusOf turns into status codes. One test repeats the cycle on
// eight threads, and the last two check how paths are split and joined.
const char kTwoByThree[] = "inputs 2 outputs 3";

class Cache : public ::testing::Test {
protected:
    // The tests compare absolute counter values, such as one load, so they rely on Install
    // starting the counters afresh.
    void SetUp() override { FakeEngine::Install(); }
    // The size passed on leaves out the terminator: "inputs 2 outputs 3" counts as 18, the figure
    // written out where tests call the cache directly.
    CZelMapSet* Load(const char* name, const char* image = kTwoByThree) {
        return cache.Load(name, nullptr, image, static_cast<unsigned>(strlen(image)));
    }
    CZelMapSetCache cache;
};

TEST_F(Cache, SharesOneMapSetPerNameAndFreesItWithTheLastHolder) {
    CZelMapSet* a = Load("orders");
    CZelMapSet* b = Load("orders");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    // Two inputs and three outputs make five cards.
    EXPECT_EQ(a->GetCardCount(), 5);
    EXPECT_EQ(FakeEngine::loads, 1);
    cache.Unload(a);
    EXPECT_EQ(FakeEngine::frees, 0);
    EXPECT_EQ(cache.CurrentCount(), 1u);
    cache.Unload(b);
    EXPECT_EQ(FakeEngine::frees, 1);
    EXPECT_EQ(cache.CurrentCount(), 0u);
    EXPECT_EQ(ZelStatusOf([&] { cache.Unload(nullptr); }), ZEL_E_NULL_ARGUMENT);
}

TEST_F(Cache, NamesAreComparedExactly) {
    CZelMapSet* lower = Load("orders");
    CZelMapSet* upper = Load("Orders");
    EXPECT_NE(lower, upper);
    EXPECT_EQ(FakeEngine::loads, 2);
    // Both other spellings are cached at this point, so a lookup that ignored case would find one
    // of them.
    EXPECT_EQ(cache.Get("ORDERS"), nullptr);
    cache.Unload(lower);
    cache.Unload(upper);
}

TEST_F(Cache, AFailedLoadLeavesTheCacheUnchanged) {
    EXPECT_EQ(ZelStatusOf([&] { Load("bad", "fail"); }), ZEL_E_LOAD_MAP);
    EXPECT_EQ(cache.CurrentCount(), 0u);
    EXPECT_EQ(cache.Get("bad"), nullptr);
}

TEST_F(Cache, ReloadRetiresTheOldMapSetUntilItsHolderLetsGo) {
    CZelMapSet* old = Load("orders");
    cache.Reload("orders", nullptr, "inputs 1 outputs 1", 18);
    // The old map set still has the reference from Load, so it moves to the retired ones instead
    // of being freed.
    EXPECT_EQ(cache.RetiredCount(), 1u);
    EXPECT_FALSE(old->IsCurrent());
    CZelMapSet* fresh = cache.Get("orders");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->GetCardCount(), 2);
    EXPECT_EQ(fresh->GetRefCount(), 1);  // Reload itself takes no reference
    CZelMapSet* again = Load("orders");
    EXPECT_EQ(again, fresh);
    cache.Unload(again);
    // Giving back again only takes the fresh map set from two references to one.
    EXPECT_EQ(FakeEngine::frees, 0);
    cache.Unload(old);
    EXPECT_EQ(FakeEngine::frees, 1);
    EXPECT_EQ(cache.RetiredCount(), 0u);
    cache.Unload(fresh);
    EXPECT_EQ(FakeEngine::frees, 2);
}

TEST_F(Cache, AReloadedMapSetThatNobodyTookIsFreedByTheNextReload) {
    CZelMapSet* held = Load("orders");
    cache.Reload("orders", nullptr, kTwoByThree, 18);
    cache.Reload("orders", nullptr, kTwoByThree, 18);
    // The first Reload retires the held map set and caches a replacement with count 0. The second
    // replaces that one, and as it has no holder it is freed at once instead of joining the
    // retired.
    EXPECT_EQ(FakeEngine::frees, 1);
    EXPECT_EQ(cache.RetiredCount(), 1u);
    // Looking at it with Get and GiveBack keeps it cached.
    cache.GiveBack(cache.Get("orders"));
    // GiveBack lets the count fall to 0 without freeing, whereas Unload would free the map set
    // along with its last reference.
    EXPECT_EQ(cache.CurrentCount(), 1u);
    cache.Unload(held);
    EXPECT_EQ(cache.RetiredCount(), 0u);
}

TEST_F(Cache, ReloadOfAnUncachedNameFailsAndChangesNothing) {
    CZelMapSet* other = Load("other");
    EXPECT_EQ(ZelStatusOf([&] { cache.Reload("orders", nullptr, kTwoByThree, 18); }), ZEL_E_NOT_FOUND);
    EXPECT_EQ(cache.CurrentCount(), 1u);
    EXPECT_EQ(cache.RetiredCount(), 0u);
    // The count stays at the one load for "other": the engine is not asked to load anything for a
    // name that is not cached.
    EXPECT_EQ(FakeEngine::loads, 1);
    cache.Unload(other);
}

TEST_F(Cache, AWrappedImporterIsNeverFoundAgainNorFreed) {
    tagExecutionOptions options{};
    tagCardInfo cards[1]{};
    // The options' address merely serves as a recognisable handle, to be compared with GetHandle
    // below.
    auto* importer = reinterpret_cast<tagImporterToEngineStruct*>(&options);
    CZelMapSet* wrapped = cache.Load("imported", importer, &options, cards, 1);
    EXPECT_TRUE(wrapped->IsBorrowed());
    EXPECT_EQ(wrapped->GetHandle(), importer);
    EXPECT_EQ(cache.Get("imported"), nullptr);
    CZelMapSet* second = cache.Load("imported", importer, &options, cards, 1);
    EXPECT_NE(second, wrapped);
    cache.Unload(wrapped);
    cache.Unload(second);
    EXPECT_EQ(FakeEngine::frees, 0);
}

TEST_F(Cache, TheDestructorFreesWhatIsStillHeld) {
    {
        CZelMapSetCache local;
        local.Load("a", nullptr, kTwoByThree, 18);
        local.Load("a", nullptr, kTwoByThree, 18);
        local.Load("b", nullptr, kTwoByThree, 18);
        local.Reload("b", nullptr, kTwoByThree, 18);
    }
    // One for "a", whose two loads share a map set, one for the retired "b" and one for its
    // replacement, which nobody took.
    EXPECT_EQ(FakeEngine::frees, 3);
}

// Several threads loading, getting, reloading and unloading the same and
// different names: every reference is given back and every map set freed
// exactly once.
TEST_F(Cache, ManyThreadsLoadReloadAndUnload) {
    const int kThreads = 8, kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest may be captured by
        // reference since the threads are joined before it goes out of scope.
        threads.emplace_back([&, t] {
            std::string own = "own" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                CZelMapSet* shared = Load("shared");
                CZelMapSet* mine = Load(own.c_str());
                // The current map set may just have been freed by its last
                // holder (this thread holds a retired one): then -28.
                if (i % 7 == t % 7) {
                    int rc = ZelStatusOf([&] { cache.Reload("shared", nullptr, kTwoByThree, 18); });
                    EXPECT_TRUE(rc == ZEL_OK || rc == ZEL_E_NOT_FOUND) << rc;
                }
                // Get can come back empty here, and Unload refuses null, hence the test before the
                // call.
                if (CZelMapSet* now = cache.Get("shared")) cache.Unload(now);
                cache.Unload(mine);
                cache.Unload(shared);
            }
        });
    }
    for (auto& t : threads) t.join();
    // A current map set that was reloaded into and never taken keeps count 0
    // until the cache goes; everything else has been freed.
    EXPECT_EQ(cache.RetiredCount(), 0u);
    EXPECT_LE(cache.CurrentCount(), 1u);
    // A leaked map set would make the difference too large, one freed twice too small.
    EXPECT_EQ(FakeEngine::loads - FakeEngine::frees, static_cast<int>(cache.CurrentCount()));
}

TEST(SplitDirectoryAndFile, SplitsAtTheLastSlash) {
    // "/c.txt" and "c.txt" split alike: the directory is empty in both, so the root slash is not
    // kept.
    const struct {
        const char* path;
        const char* dir;
        const char* file;
    } cases[] = {
        {"a/b/c.txt", "a/b", "c.txt"}, {"c.txt", "", "c.txt"}, {"/c.txt", "", "c.txt"},
        {"a/b/", "a/b", ""},           {"", "", ""},
    };
    for (const auto& c : cases) {
        CZelString<char> dir, file;
        SplitDirectoryAndFile(dir, file, c.path);
        EXPECT_STREQ(dir.GetPtr(), c.dir) << c.path;
        EXPECT_STREQ(file.GetPtr(), c.file) << c.path;
    }
}

TEST(JoinPath, RefusesWhatDoesNotFitAndLeavesTheFieldAlone) {
    char field[8] = "x/y";
    ZelJoinPath(field, sizeof field, "dir", "abc", "test");  // 7 characters and the terminator
    EXPECT_STREQ(field, "dir/abc");
    // "dir/abcd" and its terminator need 9 bytes, one more than the field has.
    EXPECT_EQ(ZelStatusOf([&] { ZelJoinPath(field, sizeof field, "dir", "abcd", "test"); }), ZEL_E_INVALID_ARGUMENT);
    EXPECT_STREQ(field, "dir/abc");
}

}  // namespace
