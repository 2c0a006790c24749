// The FILE adapter's charset option: files in other character sets read as
// UTF-8 and UTF-8 written in them, with bytes and characters that do not
// convert stopping at their offset or replaced when the card asks.
#include <string>
#include <vector>

#include "engine/orvrmgr/adapter_card.h"
#include "support/files.h"

namespace {

using Card = ZelAdapterCard;

// Reads a whole file in one transaction and returns the text. *result gets the code of the last
// Get, so a read that stopped early shows there, along with the text that arrived before it.
std::string ReadAllText(const std::string& commandLine, int fetchUnit, int* result, std::string* message) {
    Card in("FILE", true, commandLine);
    in.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, fetchUnit);
    EXPECT_EQ(0, in.Begin()) << in.ProviderMsg();
    Card::Bursts b = in.ReadAll();
    *result = b.results.back();
    *message = in.ProviderMsg();
    // The message is copied before this call because the next call on the adapter clears the
    // detail.
    in.End(ZEL_TX_ROLLBACK);
    return b.All();
}

TEST(FileCharset, InputsInOtherCharsetsAreReadAsUtf8) {
    ZelScratchDir dir;
    const std::string path = dir / "in.txt";
    struct Case {
        const char* charset;
        std::string bytes, utf8;
    };
    // Literals are split after an escape such as \x96 because a hex escape would take the digit
    // that follows as part of itself. Strings with zero bytes are given their length, or they
    // would end at the first zero.
    const std::vector<Case> cases = {
        {"latin1", "Zo\xeb K\xf6ln\n", "Zo\xc3\xab K\xc3\xb6ln\n"},
        {"windows-1252", "\x80 5\x96" "6\n", "\xe2\x82\xac 5\xe2\x80\x93" "6\n"},
        // UTF-16 with its byte-order mark, in either order (the mark is no data).
        {"UTF-16", std::string("\xff\xfe" "a\0\xe9\0\n\0", 8), "a\xc3\xa9\n"},
        {"UTF-16", std::string("\xfe\xff\0a\0\xe9\0\n", 8), "a\xc3\xa9\n"},
        {"UTF-16BE", std::string("\0a\x20\xac", 4), "a\xe2\x82\xac"},
        {"UTF-8", "as is \xc3\xa9", "as is \xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        ZelWriteFile(path, c.bytes);
        // With unit 1 a burst is smaller than a UTF-16 code unit and than the two UTF-8 bytes of
        // \xc3\xa9, so a character cannot be handled within one burst. The joined text must not
        // depend on the unit.
        for (int unit : {0, 1, 3}) {  // characters straddle bursts
            int result = 0;
            std::string message;
            EXPECT_EQ(c.utf8, ReadAllText("path=" + path + " charset=" + c.charset, unit, &result, &message));
            EXPECT_EQ(ZEL_ALL_DATA, result) << message;
        }
    }
}

TEST(FileCharset, ABadByteStopsTheReadAtItsOffsetOrIsReplacedWhenAsked) {
    ZelScratchDir dir;
    const std::string path = dir / "in.txt";
    // Offsets count from 0 over the whole file, line ends included: "ok\n" is 0 to 2, "na" is 3
    // and 4, so the bad byte EF is byte 5. With replace, this one byte becomes the three bytes EF
    // BF BD.
    ZelWriteFile(path, "ok\nna\xefve\n");
    int result = 0;
    std::string message;
    ReadAllText("path=" + path + " charset=US-ASCII", 0, &result, &message);
    EXPECT_EQ(ZEL_E_FILE_READ, result);
    EXPECT_EQ(path + ": byte 5 does not convert from US-ASCII (bytes EF are no character of US-ASCII); "
                     "charset_errors=replace puts U+FFFD in its place",
              message);
    EXPECT_EQ("ok\nna\xef\xbf\xbdve\n",
              ReadAllText("path=" + path + " charset=US-ASCII charset_errors=replace", 2, &result, &message));
    EXPECT_EQ(ZEL_ALL_DATA, result) << message;
    // A UTF-16 file that ends inside a character.
    ZelWriteFile(path, std::string("\xff\xfe" "a\0b", 5));
    // Five bytes are the mark, a whole "a" and the first half of a code unit, so the fault shows
    // only when the data ends.
    ReadAllText("path=" + path + " charset=UTF-16", 0, &result, &message);
    EXPECT_EQ(ZEL_E_FILE_READ, result);
    EXPECT_NE(std::string::npos, message.find("the data ends inside a character")) << message;
}

TEST(FileCharset, OutputsAreWrittenInTheCharsetAndUnknownNamesAreRefused) {
    ZelScratchDir dir;
    const std::string path = dir / "out.txt";
    {
        Card out("FILE", false, "path=" + path + " charset=latin1");
        ASSERT_EQ(0, out.Begin());
        // Five bytes of UTF-8 but four in Latin-1. The failing Put below is reported at byte 7,
        // which counts UTF-8 bytes across the Puts of the run: 5 from here, then "a" and the
        // space.
        ASSERT_EQ(0, out.PutText("Zo\xc3\xab\n"));
        // A character Latin-1 lacks fails the Put, which leaves the file as it was.
        EXPECT_EQ(ZEL_E_FILE_WRITE, out.PutText("a \xe2\x82\xac"));
        EXPECT_EQ(path + ": byte 7 of the output does not convert to latin1 (a character that ISO-8859-1 does not "
                         "have); charset_errors=replace writes \"?\" in its place",
                  out.ProviderMsg());
        // The "a " before the character that failed must not have reached the file; this Put
        // follows directly on the first one.
        ASSERT_EQ(0, out.PutText("K\xc3\xb6ln\n"));
        ASSERT_EQ(0, out.End(ZEL_TX_COMMIT));
        EXPECT_EQ("Zo\xeb\nK\xf6ln\n", ZelReadFile(path));
    }
    {
        Card out("FILE", false, "path=" + path + " charset=latin1 charset_errors=replace");
        ASSERT_EQ(0, out.Begin());
        ASSERT_EQ(0, out.PutText("5 \xe2\x82\xac"));
        ASSERT_EQ(0, out.End(ZEL_TX_COMMIT));
        // One "?" stands for the whole character, not one for each of its three UTF-8 bytes.
        EXPECT_EQ("5 ?", ZelReadFile(path));
    }
    {
        // UTF-16 writes its byte-order mark first.
        Card out("FILE", false, "path=" + path + " charset=UTF-16LE");
        ASSERT_EQ(0, out.Begin());
        ASSERT_EQ(0, out.PutText("a\xc3\xa9"));
        ASSERT_EQ(0, out.End(ZEL_TX_COMMIT));
        // The expected file is just the two characters, low byte first: 61 00 E9 00. The length is
        // given because of the zero bytes.
        EXPECT_EQ(std::string("a\0\xe9\0", 4), ZelReadFile(path));
    }
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"charset=klingon", "FILE: no character set is named 'klingon'"},
        {"charset_errors=skip", "FILE: charset_errors is fail or replace, not 'skip'"},
    };
    // Both options are refused by Validate, before any file is opened.
    for (const auto& [option, message] : bad) {
        Card card("FILE", true, "path=" + path + " " + option);
        EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, card.Validate()) << option;
        EXPECT_EQ(message, card.ProviderMsg());
    }
}

}  // namespace
