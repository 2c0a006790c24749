/*
 * Checks loading a shared library by a short name, looking up its symbols and the effect of the
 * parent-folder flag. The load call fills an array of addresses parallel to the array of names,
 * and later lookups go through the returned handle. The expected values 7 and 42 come from the
 * small probe library.
 */
#include "zel.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(Library, ShortNameFindsThePrefixedFileAndResolvesSymbols) {
    const char* symbols[] = {"zel_probe_answer", "no_such_symbol", "zel_probe_value"};
    // The middle slot starts non-null, so reading null later proves that a missing symbol is
    // written as null and does not fail the load.
    void* addresses[3] = {nullptr, reinterpret_cast<void*>(1), nullptr};
    void* lib = zelLoadLibrary("zelprobe", 0, 3, symbols, addresses);
    ASSERT_NE(lib, nullptr) << "zelprobe -> zelprobe.so -> libzelprobe.so";
    auto answer = reinterpret_cast<int (*)()>(addresses[0]);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 7);
    EXPECT_EQ(addresses[1], nullptr);
    EXPECT_EQ(*static_cast<int*>(addresses[2]), 42);
    EXPECT_EQ(*static_cast<int*>(zelGetVarAddress(lib, "zel_probe_value")), 42);
    EXPECT_EQ(zelGetProcAddress(lib, "missing"), nullptr);
    EXPECT_EQ(zelFreeLibrary(lib), 0);
}

TEST(Library, CountZeroOnlyOpens) {
    void* lib = zelLoadLibrary("libzelprobe.so", ZEL_LL_DONTRESOLVE, 0, nullptr, nullptr);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(zelFreeLibrary(lib), 0);
    EXPECT_EQ(zelLoadLibrary("no_such_library_anywhere", ZEL_LL_PARENT_DIR, 0, nullptr, nullptr), nullptr);
}

TEST(Library, ParentFolderIsTriedLastAndOnlyWhenAsked) {
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    std::string child = std::string(ZEL_PARENT_DIR) + "/child";
    // The folder is not removed afterwards, so one left by an earlier run is accepted.
    ASSERT_TRUE(mkdir(child.c_str(), 0755) == 0 || errno == EEXIST);
    ASSERT_EQ(chdir(child.c_str()), 0);
    EXPECT_EQ(zelLoadLibrary("zelparent", 0, 0, nullptr, nullptr), nullptr);
    void* lib = zelLoadLibrary("zelparent", ZEL_LL_PARENT_DIR, 0, nullptr, nullptr);
    EXPECT_NE(lib, nullptr) << "../zelparent -> ../zelparent.so";
    if (lib) zelFreeLibrary(lib);
    // The current folder belongs to the whole process, so later tests need it put back.
    ASSERT_EQ(chdir(before), 0);
}

}  // namespace
