// INI files through the exported interface.
#include "zel.h"

#include <gtest/gtest.h>
#include <string>

#include "support/files.h"

namespace {

const char kSample[] = "[main]\nName = Alpha ;comment\nCount=7\n[other]\n";

class IniApi : public ::testing::Test {
protected:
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

    ZELINI* ini_ = nullptr;
    ZELSTR* out_ = nullptr;
    ZelScratchDir dir_;
    std::string path_;
};

TEST_F(IniApi, LookupsOfTheSampleText) {
    LoadSample();
    EXPECT_EQ(Get("MAIN", "name"), "Alpha");
    EXPECT_EQ(zelIniGetInt(ini_, "main", "count", -1), 7);
    EXPECT_EQ(zelIniGetInt(ini_, "main", "nosuch", 11), 11);
    EXPECT_EQ(Get("main", "nosuch", "d"), "d");
    EXPECT_EQ(Get("third", "name", "d"), "d");
    EXPECT_EQ(Get("main", "nosuch", nullptr), "");
}

TEST_F(IniApi, EditsThenSaveAreByteForByte) {
    LoadSample();
    EXPECT_EQ(zelIniSetText(ini_, "main", "Name", "Beta"), 1);
    EXPECT_EQ(zelIniSetText(ini_, "main", "New", "1"), 1);
    EXPECT_EQ(zelIniSetInt(ini_, "third", "n", 3), 1);
    ASSERT_EQ(zelIniSave(ini_, path_.c_str()), 1);
    const std::string edited =
        "[main]\nName = Beta ;comment\nCount=7\n\nNew=1\n[other]\n\n[third]\nn=3\n";
    EXPECT_EQ(ReadFile(), edited);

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
    EXPECT_EQ(Get("db", "note"), "<none>");
    ASSERT_EQ(zelIniSave(ini_, path_.c_str()), 1);
    EXPECT_EQ(ReadFile(), text);
    EXPECT_EQ(zelIniSetText(ini_, "db", "host", "new"), 1);
    ASSERT_EQ(zelIniSave(ini_, path_.c_str()), 1);
    EXPECT_EQ(ReadFile(), "; settings\r\n\r\n[db]\r\nhost = new ; where\r\n  note = indented\r\n#x=1\r\n");
}

TEST_F(IniApi, EmptyValueAndSemicolons) {
    WriteFile("[s]\nCount=\na=a;b\nb=a ;b\nc=a  ;b\n");
    ASSERT_EQ(zelIniLoad(ini_, path_.c_str()), 1);
    EXPECT_EQ(Get("s", "count"), "");
    EXPECT_EQ(zelIniGetInt(ini_, "s", "count", 4), 4);
    EXPECT_EQ(Get("s", "a"), "a;b");
    EXPECT_EQ(Get("s", "b"), "a");
    EXPECT_EQ(Get("s", "c"), "a ");
}

TEST_F(IniApi, FailedLoadKeepsTheText) {
    LoadSample();
    EXPECT_EQ(zelIniLoad(ini_, "/nonexistent/x.ini"), 0);
    EXPECT_EQ(zelIniLoad(ini_, nullptr), 0);
    EXPECT_EQ(Get("main", "name"), "Alpha");
    EXPECT_EQ(zelIniSave(ini_, nullptr), 0);
    EXPECT_EQ(zelIniSave(ini_, "/nonexistent/x.ini"), 0);
}

TEST_F(IniApi, NullArgumentsAndHandles) {
    EXPECT_EQ(zelIniCreate(nullptr), ZEL_E_NULL_ARGUMENT);
    zelIniDestroy(nullptr);
    EXPECT_EQ(zelIniSetText(ini_, nullptr, "k", "v"), 0);
    EXPECT_EQ(zelIniSetText(ini_, "s", nullptr, "v"), 0);
    EXPECT_EQ(zelIniSetInt(ini_, nullptr, "k", 1), 0);
    EXPECT_EQ(zelIniSetText(ini_, "s", "k", "v\n[evil]"), 0) << "a value cannot add lines";
    EXPECT_EQ(Get("evil", "k"), "<none>");
    EXPECT_EQ(zelIniSetText(ini_, "s", "k", nullptr), 1);
    EXPECT_EQ(Get("s", "k"), "");

    EXPECT_EQ(zelIniGetText(ini_, "s", "k", "d", nullptr), nullptr);
    const char* function = nullptr;
    int status = ZEL_E_NULL_ARGUMENT;
    const char* text = nullptr;
    zelGetLastError(&text, &function, &status);
    EXPECT_STREQ(function, "zelIniGetText");

    EXPECT_EQ(zelIniGetInt(nullptr, "s", "k", 9), 9);
    EXPECT_EQ(zelIniLoad(nullptr, path_.c_str()), 0);
    EXPECT_EQ(zelIniSetText(nullptr, "s", "k", "v"), 0);
    EXPECT_EQ(zelIniGetText(nullptr, "s", "k", "d", out_), nullptr);
    status = ZEL_E_NULL_OBJECT;
    zelGetLastError(&text, &function, &status);
    EXPECT_STREQ(function, "zelIniGetText");
}

}  // namespace
