// The table of file calls and the file replacement, at class level.
#include "sys/file_calls.h"
#include "sys/files.h"
#include "support/file_faults.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

int s_unlinks = 0;
int CountingUnlink(const char* path) {
    ++s_unlinks;
    return ::unlink(path);
}

// A replacement table names only what it replaces: null entries, and
// entries that an older, shorter table does not have, keep the real calls;
// null puts every real call back.
TEST(FileCalls, ATableReplacesOnlyWhatItNames) {
    ZelScratchDir dir;
    const std::string path = dir / "f";
    CZelFileCalls mine{};
    mine.size = sizeof mine;
    mine.unlink = CountingUnlink;
    ZelSysSetFileCalls(&mine);
    EXPECT_EQ(ZelSysFileCalls().open, ZelSysRealFileCalls().open);
    int fd = ZelSysOpen(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ZelSysClose(fd));
    s_unlinks = 0;
    EXPECT_EQ(ZelSysFileCalls().unlink(path.c_str()), 0);
    EXPECT_EQ(s_unlinks, 1);
    EXPECT_FALSE(ZelFileExists(path));

    // A table that ends before `unlink`: the real one stays.
    CZelFileCalls older = mine;
    older.size = offsetof(CZelFileCalls, unlink);
    ZelSysSetFileCalls(&older);
    EXPECT_EQ(ZelSysFileCalls().unlink, ZelSysRealFileCalls().unlink);
    EXPECT_EQ(ZelSysFileCalls().size, sizeof(CZelFileCalls));

    ZelSysSetFileCalls(nullptr);
    EXPECT_EQ(&ZelSysFileCalls(), &ZelSysRealFileCalls());
}

std::string Replace(const std::string& path, const std::string& bytes) {
    CZelFileReplacement file;
    if (!file.Open(path.c_str())) return std::string("open: ") + strerror(errno);
    if (!file.Write(bytes.data(), bytes.size())) return std::string("write: ") + strerror(errno);
    if (!file.Commit()) return std::string("commit: ") + strerror(errno);
    return "";
}

TEST(FileReplacement, WhereTheNewFileGoes) {
    ZelScratchDir dir, elsewhere;
    // A link with an absolute target is followed there.
    const std::string target = elsewhere / "target";
    ZelWriteFile(target, "old");
    ASSERT_EQ(symlink(target.c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(Replace(dir / "link", "new"), "");
    EXPECT_EQ(ZelReadFile(target), "new");
    struct stat st;
    ASSERT_EQ(lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(elsewhere.Files(), std::vector<std::string>{"target"});

    // A name without a folder is in the current one.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(Replace("plain", "here"), "");
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(ZelReadFile(dir / "plain"), "here");

    // No name, nothing made.
    EXPECT_NE(Replace("", "x"), "");
    CZelFileReplacement none;
    EXPECT_FALSE(none.Open(nullptr));
    EXPECT_FALSE(none.Write("x", 1));
    EXPECT_FALSE(none.Commit());
}

// What is no regular file (a device) is written in place, as it is when the
// folder takes no new file beside an existing one.
TEST(FileReplacement, InPlaceWhereNothingCanBeMadeBeside) {
    EXPECT_EQ(Replace("/dev/null", "into the void"), "");

    ZelScratchDir dir;
    const std::string path = dir / "settings";
    ZelWriteFile(path, "old");
    ZelFileFaults faults;
    // The calls: lstat and stat of the target, then the new file beside it.
    faults.FailNth(3, ZelFault::kError, EACCES);
    EXPECT_EQ(Replace(path, "in place"), "");
    faults.Disarm();
    EXPECT_EQ(faults.FailedCall(), "open");
    EXPECT_EQ(ZelReadFile(path), "in place");
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"settings"});
    // A new file is never made in place.
    faults.FailNth(3, ZelFault::kError, EACCES);
    EXPECT_NE(Replace(dir / "fresh", "x"), "");
    faults.Disarm();
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"settings"});
}

// The replacement keeps the old file's owner where it may give it away.
TEST(FileReplacement, TheOwnerStays) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser gives files away";
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    ZelScratchDir dir;
    const std::string path = dir / "owned";
    ZelWriteFile(path, "old");
    ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    chmod(path.c_str(), 0604);
    EXPECT_EQ(Replace(path, "new"), "");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(ZelReadFile(path), "new");
}

TEST(FileCalls, ReadingToTheEndAndRegularFilesOnly) {
    ZelScratchDir dir;
    const std::string path = dir / "f";
    ZelWriteFile(path, std::string(5000, 'x'));
    int fd = ZelSysOpenRegularFile(path.c_str());
    ASSERT_GE(fd, 0);
    CZelSysFd held(fd);
    char buffer[8000];
    size_t done = 0;
    EXPECT_TRUE(ZelSysReadFull(fd, buffer, sizeof buffer, done));
    EXPECT_EQ(done, 5000u);
    EXPECT_TRUE(held.Close());
    EXPECT_EQ(held.Get(), -1);
    EXPECT_EQ(ZelSysOpenRegularFile((dir / "missing").c_str()), -1);
    EXPECT_EQ(ZelSysOpenRegularFile(dir.path().c_str()), -2);
    EXPECT_EQ(ZelSysOpenRegularFile("/dev/null"), -2);
}

}  // namespace
