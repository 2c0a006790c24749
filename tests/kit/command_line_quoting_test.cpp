// The adapter kit's command-line parser (zel/kit/command_line.hpp): the
// corners of quoting and escapes, typed options that are not numbers, and
// callers that want no error text.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zel/kit/command_line.hpp"

namespace {

using zelkit::CommandLine;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(CommandLineQuoting, EscapesAndBlanks) {
    struct Case {
        const char* text;
        Pairs pairs;       // when it parses
        const char* error; // when it does not
    } cases[] = {
        // A backslash escapes only the enclosing quote and itself.
        {"p=\"it's \\'x\\'\"", {{"p", "it's \\'x\\'"}}, nullptr},
        {"p='say \\\"hi\\\"'", {{"p", "say \\\"hi\\\""}}, nullptr},
        {"p=\"\\\\\\\"\"", {{"p", "\\\""}}, nullptr},
        // Every blank separates pairs; none stays in a bare value.
        {"a=1\rb=2\nc=3\td=4", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}, nullptr},
        {"p=\"line\nbreak\"", {{"p", "line\nbreak"}}, nullptr},
        // A backslash that ends the text cannot escape the closing quote.
        {"p=\"open\\", {}, "command line position 3: the value of 'p' has no closing quote"},
        {"p='open\\'", {}, "command line position 3: the value of 'p' has no closing quote"},
        {"p=it's", {}, "command line position 5: a quote inside the unquoted value of 'p': quote the whole value "
                       "(key=\"...\")"},
        {"p='a'b", {}, "command line position 6: a blank must follow the closing quote of the value of 'p'"},
        {"1p=x", {}, "command line position 1: a key must start with a letter, found '1'"},
        {"ok=1 p", {}, "command line position 7: the key 'p' has no '=' and value"},
    };
    for (const Case& c : cases) {
        CommandLine line;
        std::string error;
        bool ok = line.Parse(c.text, &error);
        if (!c.error) {
            ASSERT_TRUE(ok) << c.text << ": " << error;
            Pairs got;
            for (const CommandLine::Entry& e : line.Entries()) got.emplace_back(e.key, e.value);
            EXPECT_EQ(got, c.pairs) << c.text;
        } else {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_EQ(error, c.error) << c.text;
            EXPECT_TRUE(line.Entries().empty());
        }
    }
}

TEST(CommandLineQuoting, AFailedParseForgetsTheLineBefore) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(line.Parse("path=a.csv", &error));
    EXPECT_FALSE(line.Parse("path=b.csv x", nullptr)) << "no error text wanted";
    EXPECT_TRUE(line.Entries().empty());
    EXPECT_FALSE(line.Has("path"));
}

TEST(CommandLineQuoting, QuoteEscapesOnlyWhereParseWouldReadAnEscape) {
    struct Case {
        const char* value;
        const char* quoted;
    } cases[] = {
        {"a\\b", "a\\b"},                 // bare: a backslash is plain there
        {"a \\b", "\"a \\b\""},           // before another letter it stays single
        {"a b\\", "\"a b\\\\\""},         // at the end it would escape the quote
        {"a \\\\b", "\"a \\\\\\b\""},     // before a backslash, then plain
        {"a \\\"", "\"a \\\\\\\"\""},     // before a quote, and the quote itself
        {"it's", "\"it's\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommandLine::Quote(c.value), c.quoted) << c.value;
        CommandLine line;
        std::string error;
        ASSERT_TRUE(line.Parse("k=" + CommandLine::Quote(c.value), &error)) << c.value << ": " << error;
        EXPECT_EQ(*line.Find("k"), c.value);
    }
}

TEST(CommandLineQuoting, TypedOptionsThatAreNoNumbers) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(line.Parse("empty= neg=-1 plus=+1 long=000000000000000000001 space=\" 1\" hex=0x10 ok=7", &error));
    for (const char* key : {"empty", "neg", "plus", "long", "space", "hex"}) {
        unsigned long long n = 99;
        error.clear();
        EXPECT_FALSE(line.GetUnsigned(key, 0, 100, &n, &error)) << key;
        EXPECT_EQ(error, std::string("the option ") + key + "='" + *line.Find(key) +
                             "' must be a whole number from 0 to 100");
        EXPECT_EQ(n, 99u) << "left as it was";
        EXPECT_FALSE(line.GetUnsigned(key, 0, 100, &n, nullptr)) << key;
    }
    unsigned long long n = 0;
    EXPECT_TRUE(line.GetUnsigned("ok", 0, 100, &n, nullptr));
    EXPECT_EQ(n, 7u);
    EXPECT_TRUE(line.GetUnsigned("missing", 5, 100, &n, nullptr));
    EXPECT_EQ(n, 5u);
    bool flag = true;
    EXPECT_FALSE(line.GetBool("empty", true, &flag, &error));
    EXPECT_EQ(error, "the option empty='' must be yes or no");
    EXPECT_FALSE(line.GetBool("neg", true, &flag, nullptr));
    EXPECT_FALSE(line.Require("empty", &error)) << "an empty value is no value";
    EXPECT_EQ(error, "the command line needs empty=...");
    EXPECT_FALSE(line.Require("empty", nullptr));
    EXPECT_FALSE(line.CheckKeys({"ok"}, nullptr));
    EXPECT_TRUE(line.CheckKeys({"EMPTY", "Neg", "plus", "long", "space", "hex", "ok"}, nullptr));
}

}  // namespace
