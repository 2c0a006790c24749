// INI files through the exported interface.
#include "zel.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/last_error.h"

namespace {

// Covers blanks around the equals sign, a comment behind a value, a line without blanks and a
// section without keys. The value of Name ends before " ;comment".
const char kSample[] = "[main]\nName = Alpha ;comment\nCount=7\n[other]\n";

class IniApi : public ::testing::Test {
protected:
    // The file exists but is empty, and nothing is loaded from it. A test starts with an empty
    // document and loads what it needs itself.
    void SetUp() override {
        ASSERT_EQ(zelIniCreate(&ini_), ZEL_OK);
        ASSERT_EQ(zelStrCreate(&out_), ZEL_OK);
        path_ = dir_ / "test.ini";
        ZelWriteFile(path_, "");
    }
    void TearDown() override {
        zelIniDestroy(ini_);
        zelStrDestroy(out_);
    }
    void WriteFile(const std::string& text) { ZelWriteFile(path_, text); }
    std::string ReadFile() { return ZelFileExists(path_) ? ZelReadFile(path_) : "<none>"; }
    std::string Get(const char* section, const char* key, const char* def = "<none>") {
        const char* text = zelIniGetText(ini_, section, key, def, out_);
        EXPECT_EQ(text, zelStrGetPtr(out_)) << "the result is the text of out";
        return text ? text : "<null>";
    }
    void LoadSample() {
        WriteFile(kSample);
        ASSERT_EQ(zelIniLoad(ini_, path_.c_str()), 1);
    }

    // Null until SetUp creates it, because GoogleTest runs TearDown even when an assertion in
    // SetUp has failed.
    ZELINI* ini_ = nullptr;
    ZELSTR* out_ = nullptr;
    ZelScratchDir dir_;
    std::string path_;
};

TEST_F(IniApi, LookupsOfTheSampleText) {
    LoadSample();
    // Section and key are found whatever their case: "MAIN" and "name" match [main] and Name.
    EXPECT_EQ(Get("MAIN", "name"), "Alpha");
    EXPECT_EQ(zelIniGetInt(ini_, "main", "count", -1), 7);
    EXPECT_EQ(zelIniGetInt(ini_, "main", "nosuch", 11), 11);
    EXPECT_EQ(Get("main", "nosuch", "d"), "d");
    EXPECT_EQ(Get("third", "name", "d"), "d");
    // A null default is read as an empty text, not returned as a null pointer.
    EXPECT_EQ(Get("main", "nosuch", nullptr), "");
}

TEST_F(IniApi, EditsThenSaveAreByteForByte) {
    LoadSample();
    // A changed value is replaced in its line, keeping the blanks and the comment. A new key goes
    // to the end of its section after a blank line, here before [other], and a new section goes to
    // the end of the text, also after a blank line.
    EXPECT_EQ(zelIniSetText(ini_, "main", "Name", "Beta"), 1);
    EXPECT_EQ(zelIniSetText(ini_, "main", "New", "1"), 1);
    EXPECT_EQ(zelIniSetInt(ini_, "third", "n", 3), 1);
    ASSERT_EQ(zelIniSave(ini_, path_.c_str()), 1);
    const std::string edited =
        "[main]\nName = Beta ;comment\nCount=7\n\nNew=1\n[other]\n\n[third]\nn=3\n";
    EXPECT_EQ(ReadFile(), edited);

    // A second handle shows that the edits are really in the file. Saving it unchanged must give
    // the same bytes, so loading and saving adds no further blank lines.
    ZELINI* back = nullptr;
    ASSERT_EQ(zelIniCreate(&back), ZEL_OK);
    ASSERT_EQ(zelIniLoad(back, path_.c_str()), 1);
    EXPECT_EQ(std::string(zelIniGetText(back, "main", "name", "", out_)), "Beta");
    EXPECT_EQ(zelIniGetInt(back, "third", "n", 0), 3);
    ASSERT_EQ(zelIniSave(back, path_.c_str()), 1);
    EXPECT_EQ(ReadFile(), edited);
    zelIniDestroy(back);
}

TEST_F(IniApi, CarriageReturnsAndCommentsSurviveARoundTrip) {
    const std::string text = "; settings\r\n\r\n[db]\r\nhost = old ; where\r\n  note = indented\r\n#x=1\r\n";
    WriteFile(text);
    ASSERT_EQ(zelIniLoad(ini_, path_.c_str()), 1);
    EXPECT_EQ(Get("db", "host"), "old");
    // The indented line is not found as a key, yet it stays in the text and is written back
    // unchanged.
    EXPECT_EQ(Get("db", "note"), "<none>");
    ASSERT_EQ(zelIniSave(ini_, path_.c_str()), 1);
    EXPECT_EQ(ReadFile(), text);
    EXPECT_EQ(zelIniSetText(ini_, "db", "host", "new"), 1);
    ASSERT_EQ(zelIniSave(ini_, path_.c_str()), 1);
    EXPECT_EQ(ReadFile(), "; settings\r\n\r\n[db]\r\nhost = new ; where\r\n  note = indented\r\n#x=1\r\n");
}

TEST_F(IniApi, EmptyValueAndSemicolons) {
    // A semicolon starts a comment only after a blank, so "a;b" is a whole value. Just one blank
    // before the semicolon belongs to the comment: "a  ;b" with two gives "a " with one left.
    WriteFile("[s]\nCount=\na=a;b\nb=a ;b\nc=a  ;b\n");
    ASSERT_EQ(zelIniLoad(ini_, path_.c_str()), 1);
    EXPECT_EQ(Get("s", "count"), "");
    // An empty value counts as no number and gives the default 4, although the text lookup finds
    // the key and returns "".
    EXPECT_EQ(zelIniGetInt(ini_, "s", "count", 4), 4);
    EXPECT_EQ(Get("s", "a"), "a;b");
    EXPECT_EQ(Get("s", "b"), "a");
    EXPECT_EQ(Get("s", "c"), "a ");
}

TEST_F(IniApi, FailedLoadKeepsTheText) {
    LoadSample();
    EXPECT_EQ(zelIniLoad(ini_, "/nonexistent/x.ini"), 0);
    // The error names the inner method, not the exported function that was called.
    EXPECT_EQ(ZelRaisedBy(ZEL_E_FILE_OPEN), "CZelIni::Load") << "the reason is the last error";
    EXPECT_EQ(zelIniLoad(ini_, nullptr), 0);
    EXPECT_EQ(Get("main", "name"), "Alpha");
    EXPECT_EQ(zelIniSave(ini_, nullptr), 0);
    EXPECT_EQ(zelIniSave(ini_, "/nonexistent/x.ini"), 0);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_FILE_OPEN), "CZelIni::Save");
}

// A value that would read back as another is refused, as a line break is;
// every value written reads back the same, also after Save and Load.
TEST_F(IniApi, ValuesThatWouldReadBackDifferentlyAreRefused) {
    LoadSample();
    // Refused are values with a blank or tab at either end, or with a semicolon at the start or
    // after a blank or tab. "a ;b", for example, would read back as "a". A semicolon or a blank
    // between other characters is accepted.
    struct Case {
        const char* key;
        const char* value;
        int written;
    } cases[] = {
        {"Name", "Beta", 1},      {"semi", "a;b", 1},        {"inner", "a b", 1},   {"empty", "", 1},
        {"eq", "x=y", 1},         {"comment", "a ;b", 0},    {"tabbed", "a\t;b", 0}, {"first", ";x", 0},
        {"lead", " lead", 0},     {"trail", "trail ", 0},    {"tab", "\tx", 0},      {"Count", "9 ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        // In [main] the keys Name and Count already exist, while [fresh] starts out missing. The
        // rule is thus tested for replacing a value as well as for adding one.
        EXPECT_EQ(zelIniSetText(ini_, "main", c.key, c.value), c.written);
        EXPECT_EQ(zelIniSetText(ini_, "fresh", c.key, c.value), c.written);
    }
    ASSERT_EQ(zelIniSave(ini_, path_.c_str()), 1);
    ZELINI* back = nullptr;
    ASSERT_EQ(zelIniCreate(&back), ZEL_OK);
    ASSERT_EQ(zelIniLoad(back, path_.c_str()), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        for (const char* section : {"main", "fresh"}) {
            const char* text = zelIniGetText(back, section, c.key, "<none>", out_);
            if (c.written) {
                EXPECT_STREQ(text, c.value);
            }
        }
    }
    // The refused "9 " must leave the old 7 in place, and a refused value for a new key must not
    // create that key.
    EXPECT_STREQ(zelIniGetText(back, "main", "Count", "<none>", out_), "7");
    EXPECT_STREQ(zelIniGetText(back, "fresh", "lead", "<none>", out_), "<none>");
    zelIniDestroy(back);
}

// A save that the file limit cuts short fails (0) and leaves the old file
// as it was, with nothing else in its folder.
[[noreturn]] void SaveUnderTheFileLimit(ZELINI* ini, const char* path, rlim_t fileLimit) {
    // By default SIGXFSZ ends a process that writes beyond its file size limit. With the signal
    // ignored the write fails with an error instead, which the save can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {fileLimit, fileLimit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
    // Exit code 0 means that the save failed as expected, 3 that it succeeded, and 2 above that
    // the limit could not be set. _exit leaves at once, without running exit handlers.
    _exit(zelIniSave(ini, path) == 0 ? 0 : 3);
}

TEST_F(IniApi, AFailedSaveKeepsTheOldFile) {
    // The old file has 20007 bytes and the new text is about 10000 longer. With a limit of 10000
    // bytes the save must run into it partway through.
    std::string old = "[s]\nk=" + std::string(20000, 'o') + "\n";
    WriteFile(old);
    ASSERT_EQ(zelIniLoad(ini_, path_.c_str()), 1);
    ASSERT_EQ(zelIniSetText(ini_, "s", "k", std::string(30000, 'n').c_str()), 1);
    // The save runs in a child process, so the limit and the ignored signal do not affect the
    // remaining tests. The parent then looks at the files the child left behind.
    EXPECT_EXIT(SaveUnderTheFileLimit(ini_, path_.c_str(), 10000), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(), old);
    EXPECT_EQ(dir_.Files(), std::vector<std::string>{"test.ini"});
}

// A save replaces the file a symbolic link names and keeps its permissions.
TEST_F(IniApi, SaveKeepsLinksAndPermissions) {
    std::string link = dir_ / "link.ini";
    WriteFile("[s]\nk=old\n");
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    ASSERT_EQ(symlink("test.ini", link.c_str()), 0);
    ASSERT_EQ(zelIniLoad(ini_, link.c_str()), 1);
    ASSERT_EQ(zelIniSetText(ini_, "s", "k", "new"), 1);
    ASSERT_EQ(zelIniSave(ini_, link.c_str()), 1);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // The mask 07777 also covers the set-user-ID, set-group-ID and sticky bits, so none of them
    // may appear either.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(), "[s]\nk=new\n");
    EXPECT_EQ(dir_.Files(), (std::vector<std::string>{"link.ini", "test.ini"}));
}

// Loading a FIFO fails at once instead of waiting for a writer. A load that
// blocks is released after two seconds, so that the test can end.
TEST_F(IniApi, LoadingAFifoFailsAtOnce) {
    std::string fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits until a writer opens it. The load runs in its own
    // thread so that the test can notice this.
    auto load = std::async(std::launch::async, [&] { return zelIniLoad(ini_, fifo.c_str()); });
    bool blocked = load.wait_for(std::chrono::seconds(2)) != std::future_status::ready;
    // Opening the FIFO for writing lets a waiting reader continue, and closing it gives the reader
    // the end of the file. This has to come before load.get(), which would otherwise wait forever.
    if (blocked) close(open(fifo.c_str(), O_WRONLY));
    EXPECT_FALSE(blocked);
    EXPECT_EQ(load.get(), 0);
}

TEST_F(IniApi, NullArgumentsAndHandles) {
    EXPECT_EQ(zelIniCreate(nullptr), ZEL_E_NULL_ARGUMENT);
    zelIniDestroy(nullptr);
    EXPECT_EQ(zelIniSetText(ini_, nullptr, "k", "v"), 0);
    EXPECT_EQ(zelIniSetText(ini_, "s", nullptr, "v"), 0);
    EXPECT_EQ(zelIniSetInt(ini_, nullptr, "k", 1), 0);
    // Written as it stands, this value would start a section [evil] on a line of its own.
    EXPECT_EQ(zelIniSetText(ini_, "s", "k", "v\n[evil]"), 0) << "a value cannot add lines";
    EXPECT_EQ(Get("evil", "k"), "<none>");
    // A null value is stored as an empty one: the key exists afterwards and reads as "", not as
    // the default.
    EXPECT_EQ(zelIniSetText(ini_, "s", "k", nullptr), 1);
    EXPECT_EQ(Get("s", "k"), "");

    // Without an out string there is nowhere to put the text, so the result is null even though a
    // default was given.
    EXPECT_EQ(zelIniGetText(ini_, "s", "k", "d", nullptr), nullptr);
    const char* function = nullptr;
    int status = ZEL_E_NULL_ARGUMENT;
    const char* text = nullptr;
    zelGetLastError(&text, &function, &status);
    EXPECT_STREQ(function, "zelIniGetText");

    // With a missing handle the integer lookup still returns its default. The text lookup below
    // returns null instead of "d", so its callers need a null check.
    EXPECT_EQ(zelIniGetInt(nullptr, "s", "k", 9), 9);
    EXPECT_EQ(zelIniLoad(nullptr, path_.c_str()), 0);
    EXPECT_EQ(zelIniSetText(nullptr, "s", "k", "v"), 0);
    EXPECT_EQ(zelIniGetText(nullptr, "s", "k", "d", out_), nullptr);
    status = ZEL_E_NULL_OBJECT;
    zelGetLastError(&text, &function, &status);
    EXPECT_STREQ(function, "zelIniGetText");
}

}  // namespace
