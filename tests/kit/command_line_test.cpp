// The adapter kit's command-line parser (zel/kit/command_line.hpp).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zel/kit/command_line.hpp"

namespace {

using zelkit::CommandLine;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A failed parse comes back as one pair keyed "<error>" with the reason as its value, so the
// comparison with the expected pairs fails and prints why. No parsed pair can look like it, since
// a key must start with a letter.
Pairs Parse(const std::string& text, std::string* error = nullptr) {
    CommandLine line;
    std::string local;
    Pairs out;
    if (!line.Parse(text, error ? error : &local)) return {{"<error>", error ? *error : local}};
    for (const CommandLine::Entry& e : line.Entries()) out.emplace_back(e.key, e.value);
    return out;
}

// Keys come back in lower case, and the first '=' ends the key, so "q=a=b" gives q the value
// "a=b". In p="C:\dir\\" the backslash before 'd' stays, the doubled one becomes a single
// backslash, and the last quote closes the value: C:\dir\.
TEST(CommandLine, PairsBareAndQuoted) {
    struct Case {
        const char* text;
        Pairs pairs;
    } cases[] = {
        {"", {}},
        {"  \t\r\n ", {}},
        {"path=orders.csv", {{"path", "orders.csv"}}},
        {" Path=a  APPEND=yes\tx.y-z_1=", {{"path", "a"}, {"append", "yes"}, {"x.y-z_1", ""}}},
        {"q=a=b", {{"q", "a=b"}}},
        {"query=\"select 'x', \\\"y\\\" from t\" n=1", {{"query", "select 'x', \"y\" from t"}, {"n", "1"}}},
        {"query='select \"a b\" from t'", {{"query", "select \"a b\" from t"}}},
        {"p=\"C:\\dir\\\\\"", {{"p", "C:\\dir\\"}}},
        {"p='it\\'s' e=\"\"", {{"p", "it's"}, {"e", ""}}},
        {"p=a\\b", {{"p", "a\\b"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.pairs, Parse(c.text)) << c.text;
}

// Positions count from 1. A key without '=' is reported just past its end (5 for "path"), an
// unclosed value at its opening quote, and a repeated key at the start of its second use, compared
// without regard to case.
TEST(CommandLine, MalformedLinesNameThePosition) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"=x", "command line position 1: a key must start with a letter, found '='"},
        {"path", "command line position 5: the key 'path' has no '=' and value"},
        {"path x=1", "command line position 5: the key 'path' has no '=' and value"},
        {"pa:th=1", "command line position 3: unexpected ':' in the key 'pa'"},
        {"p=\"open", "command line position 3: the value of 'p' has no closing quote"},
        {"p=\"a\"b", "command line position 6: a blank must follow the closing quote of the value of 'p'"},
        {"p=ab\"c", "command line position 5: a quote inside the unquoted value of 'p': quote the whole value "
                    "(key=\"...\")"},
        {"a=1 A=2", "command line position 5: the key 'a' is given twice"},
    };
    for (const Case& c : cases) {
        std::string error;
        CommandLine line;
        EXPECT_FALSE(line.Parse(c.text, &error));
        EXPECT_EQ(c.error, error) << c.text;
        // In "a=1 A=2" the first pair was good, yet a failed parse keeps nothing of it.
        EXPECT_TRUE(line.Entries().empty());
    }
}

TEST(CommandLine, QuoteReadsBackUnchanged) {
    const std::string values[] = {"plain", "", "two words", "say \"hi\"", "it's", "back\\slash", "end\\",
                                  "\\\"", "tab\there", "a\\\\b", "line\nbreak"};
    for (const std::string& v : values) {
        CommandLine line;
        std::string error;
        // The pair after it shows that the quoted value ends where it should: a wrongly escaped
        // closing quote would swallow " next=1" or fail the parse.
        ASSERT_TRUE(line.Parse(CommandLine::Pair("k", v) + " next=1", &error)) << v << ": " << error;
        ASSERT_NE(nullptr, line.Find("K"));
        EXPECT_EQ(v, *line.Find("k"));
    }
    EXPECT_EQ("plain", CommandLine::Quote("plain"));
    EXPECT_EQ("\"two words\"", CommandLine::Quote("two words"));
}

TEST(CommandLine, TypedOptions) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(line.Parse("a=YES b=off n=42 big=99999999999999999999 bad=x", &error));
    // Each default is the opposite of the expected answer where the key is present, so a result
    // that merely echoed the default would fail.
    bool flag = false;
    EXPECT_TRUE(line.GetBool("a", false, &flag, &error));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(line.GetBool("b", true, &flag, &error));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(line.GetBool("missing", true, &flag, &error));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(line.GetBool("bad", true, &flag, &error));
    EXPECT_EQ("the option bad='x' must be yes or no", error);
    unsigned long long n = 0;
    EXPECT_TRUE(line.GetUnsigned("n", 0, 100, &n, &error));
    EXPECT_EQ(42u, n);
    EXPECT_FALSE(line.GetUnsigned("n", 0, 10, &n, &error));
    EXPECT_EQ("the option n='42' must be a whole number from 0 to 10", error);
    // Twenty nines exceed the largest 64-bit value, 18446744073709551615, so the number must be
    // refused even with the widest range, not wrapped.
    EXPECT_FALSE(line.GetUnsigned("big", 0, ~0ull, &n, &error));
    EXPECT_FALSE(line.CheckKeys({"a", "b", "n", "big"}, &error));
    EXPECT_EQ("unknown option 'bad' in the command line (known: a, b, n, big)", error);
    EXPECT_FALSE(line.Require("missing", &error));
    EXPECT_EQ("the command line needs missing=...", error);
}

}  // namespace
