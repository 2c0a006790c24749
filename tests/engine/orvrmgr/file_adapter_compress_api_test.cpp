// The FILE adapter's gzip and zstd files, against the gzip and zstd
// programs: round trips both ways, streams cut short or spoilt, the choice
// by magic bytes and by extension, and outputs that stay valid streams.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/orvrmgr/adapter_card.h"
#include "support/files.h"

namespace {

using Card = ZelAdapterCard;

struct Kind {
    const char* name;       // compress=NAME
    const char* extension;  // ".gz"
    const char* pack;       // the program that compresses standard input to standard output
    const char* unpack;
};

const Kind kKinds[] = {
    {"gzip", ".gz", "gzip -c", "gzip -dc"},
    {"zstd", ".zst", "zstd -q -c", "zstd -q -dc"},
};

bool HaveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// `command < in > out`, true when it worked.
bool Pipe(const std::string& command, const std::string& in, const std::string& out) {
    return std::system((command + " < '" + in + "' > '" + out + "' 2>/dev/null").c_str()) == 0;
}

// Several MiB of lines that compress well but not to nothing.
std::string Lines(int count) {
    std::string data;
    for (int i = 0; i < count; ++i) data += std::to_string(i * 7919 % 100003) + ",row " + std::to_string(i) + "\n";
    return data;
}

class FileCompression : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (!HaveProgram(GetParam().name)) GTEST_SKIP() << "the " << GetParam().name << " program is not installed";
    }
    ZelScratchDir dir_;
};

TEST_P(FileCompression, ReadsWhatTheProgramWroteAndWritesWhatItReads) {
    const Kind& k = GetParam();
    const std::string data = Lines(200000);
    const std::string plain = dir_ / "plain.csv", packed = dir_ / (std::string("in.csv") + k.extension);
    ZelWriteFile(plain, data);
    ASSERT_TRUE(Pipe(k.pack, plain, packed));
    for (const std::string& options : std::vector<std::string>{"", " compress=auto", std::string(" compress=") + k.name}) {
        SCOPED_TRACE(options);
        Card in("FILE", true, "path=" + packed + options);
        in.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, 100000);
        ASSERT_EQ(0, in.Begin()) << in.ProviderMsg();
        Card::Bursts b = in.ReadAll();
        EXPECT_EQ(ZEL_ALL_DATA, b.results.back()) << in.ProviderMsg();
        EXPECT_GT(b.data.size(), 10u);  // the fetch unit counts the data's bytes
        EXPECT_EQ(data, b.All());
        EXPECT_EQ(0, in.End(ZEL_TX_COMMIT));
    }
    // The name chooses the output's compression; each Put is a member or
    // frame of its own, which the program reads as one stream.
    const std::string out = dir_ / (std::string("out.csv") + k.extension);
    Card card("FILE", false, "path=" + out);
    ASSERT_EQ(0, card.Begin());
    ASSERT_EQ(0, card.PutText(data.substr(0, 1000000)));
    ASSERT_EQ(0, card.PutText(data.substr(1000000)));
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT)) << card.ProviderMsg();
    EXPECT_LT(ZelReadFile(out).size(), data.size() / 2);
    ASSERT_TRUE(Pipe(k.unpack, out, dir_ / "back.csv"));
    EXPECT_EQ(data, ZelReadFile(dir_ / "back.csv"));
}

TEST_P(FileCompression, AStreamCutShortOrSpoiltFailsWithTheFileAndTheByte) {
    const Kind& k = GetParam();
    const std::string plain = dir_ / "plain.csv", packed = dir_ / "whole";
    ZelWriteFile(plain, Lines(50000));
    ASSERT_TRUE(Pipe(k.pack, plain, packed));
    const std::string whole = ZelReadFile(packed);
    std::string spoilt = whole;
    spoilt[spoilt.size() / 2] ^= 0x55;
    spoilt[spoilt.size() / 2 + 1] ^= 0x55;
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;  // the start of the adapter's message, after the path
    };
    const std::vector<Case> cases = {
        {"cut in the middle", whole.substr(0, whole.size() / 2),
         ": the compressed data is cut short at byte " + std::to_string(whole.size() / 2)},
        {"cut before the end", whole.substr(0, whole.size() - 1),
         ": the compressed data is cut short at byte " + std::to_string(whole.size() - 1)},
        {"bytes spoilt", spoilt, ": the compressed data is corrupt at byte "},
        {"garbage after the stream", whole + "garbage!", ": the compressed data is corrupt at byte "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_ / "bad";
        ZelWriteFile(path, c.bytes);
        Card in("FILE", true, "path=" + path);
        ASSERT_EQ(0, in.Begin()) << in.ProviderMsg();
        Card::Bursts b = in.ReadAll();
        EXPECT_EQ(ZEL_E_FILE_READ, b.results.back());
        EXPECT_EQ(0u, in.ProviderMsg().rfind(path + c.message, 0)) << in.ProviderMsg();
        in.End(ZEL_TX_ROLLBACK);
    }
}

TEST_P(FileCompression, AnOutputOfNoRecordsAndAnAppendedOneStayValidStreams) {
    const Kind& k = GetParam();
    const std::string out = dir_ / (std::string("out") + k.extension);
    {
        Card card("FILE", false, "path=" + out);
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    ASSERT_TRUE(Pipe(k.unpack, out, dir_ / "back"));
    EXPECT_EQ("", ZelReadFile(dir_ / "back"));
    for (const char* text : {"first\n", "second\n"}) {
        Card card("FILE", false, "path=" + out + " append=yes");
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText(text));
        ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    ASSERT_TRUE(Pipe(k.unpack, out, dir_ / "back"));
    EXPECT_EQ("first\nsecond\n", ZelReadFile(dir_ / "back"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileCompression, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

TEST(FileCompressionChoice, TheOptionOverridesMagicAndNameAndBadValuesAreRefused) {
    ZelScratchDir dir;
    const std::string plain = dir / "data.gz";  // named so, but plain text
    ZelWriteFile(plain, "\x1f not gzip\n");
    {
        // Bytes that are no magic are read as they are, whatever the name.
        Card in("FILE", true, "path=" + plain);
        ASSERT_EQ(0, in.Begin());
        EXPECT_EQ("\x1f not gzip\n", in.ReadAll().All());
    }
    {
        Card in("FILE", true, "path=" + plain + " compress=gzip");
        ASSERT_EQ(0, in.Begin());
        EXPECT_EQ(ZEL_E_FILE_READ, in.ReadAll().results.back());
        EXPECT_NE(std::string::npos, in.ProviderMsg().find(plain + ": the compressed data is corrupt at byte"))
            << in.ProviderMsg();
    }
    {
        // compress=none writes a .gz name as plain bytes, and reads magic as data.
        Card out("FILE", false, "path=" + plain + " compress=none");
        ASSERT_EQ(0, out.Begin());
        ASSERT_EQ(0, out.PutText("\x1f\x8b raw"));
        ASSERT_EQ(0, out.End(ZEL_TX_COMMIT));
        EXPECT_EQ("\x1f\x8b raw", ZelReadFile(plain));
        Card in("FILE", true, "path=" + plain + " compress=none");
        ASSERT_EQ(0, in.Begin());
        EXPECT_EQ("\x1f\x8b raw", in.ReadAll().All());
    }
    Card bad("FILE", true, "path=" + plain + " compress=lzma");
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, bad.Validate());
    EXPECT_EQ("FILE: compress is gzip, zstd, none or auto, not 'lzma'", bad.ProviderMsg());
}

}  // namespace
