// Which files a run writes, as a host sees it: two outputs never write one
// file, by whatever name (the files that a run reads, such as those whose
// size reads 0, are cases as data in tests/engine/cases/).
#include <sys/stat.h>
#include <unistd.h>

#include "run_test_support.h"

namespace runtest {
namespace {

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new Engine);

std::string TwoOutputs(const std::string& first, const std::string& second, const std::string& options = "") {
    return R"(map two
input In
  adapter FILE "path={dir}/in.txt"
  format lines
output O1
  adapter FILE "path=)" + first + options + R"("
  format lines
  from In
output O2
  adapter FILE "path=)" + second + options + R"("
  format lines
  from In
  field line = upper(line)
)";
}

TEST(RunFiles, TwoOutputsToOneFileAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        const char* first;
        const char* second;
        const char* options;
    } cases[] = {
        {"one path twice", "{dir}/dup.txt", "{dir}/dup.txt", ""},
        {"a current-folder part", "{dir}/dup.txt", "{dir}/./dup.txt", ""},
        {"a parent-folder part", "{dir}/dup.txt", "{dir}/sub/../dup.txt", ""},
        {"a symbolic link", "{dir}/dup.txt", "{dir}/link.txt", ""},
        {"a hard link", "{dir}/hard.txt", "{dir}/dup.txt", ""},
        {"a file not there yet", "{dir}/new.txt", "{dir}/sub/../new.txt", ""},
        {"appending", "{dir}/dup.txt", "{dir}/./dup.txt", " append=yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapFixture m(TwoOutputs(c.first, c.second, c.options));
        ASSERT_EQ(0, m.status()) << m.diagnostic();
        ASSERT_EQ(0, ::mkdir(m.Path("sub").c_str(), 0777));
        m.Write("in.txt", "a\nb\n");
        m.Write("dup.txt", "before\n");
        ASSERT_EQ(0, ::symlink("dup.txt", m.Path("link.txt").c_str()));
        ASSERT_EQ(0, ::link(m.Path("dup.txt").c_str(), m.Path("hard.txt").c_str()));
        Outcome r = m.Run();
        EXPECT_EQ(kSetup, r.code) << r.message;
        EXPECT_EQ(0u, r.message.find("output cards O1 and O2 write one resource")) << r.message;
        EXPECT_EQ("before\n", m.Read("dup.txt"));
        EXPECT_FALSE(m.Exists("new.txt"));
    }
    // Outputs of their own run; the check leaves one adapter that fails to
    // open to fail when it opens.
    MapFixture m(TwoOutputs("{dir}/one.txt", "{dir}/sub/two.txt"));
    ASSERT_EQ(0, m.status()) << m.diagnostic();
    m.Write("in.txt", "a\nb\n");
    Outcome r = m.Run();
    EXPECT_EQ(kOutputFailed, r.code) << r.message;
    ASSERT_EQ(0, ::mkdir(m.Path("sub").c_str(), 0777));
    r = m.Run();
    ASSERT_EQ(kOk, r.code) << r.message;
    EXPECT_EQ("a\nb\n", m.Read("one.txt"));
    EXPECT_EQ("A\nB\n", m.Read("sub/two.txt"));
}

}  // namespace
}  // namespace runtest
