// Class-level tests of the INI scanner, lookups and in-place edits.
#include "xml/ini.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/last_error.h"

namespace {

// Builds small INI texts in memory, runs the scanner, the lookups and the edits on them, and
// compares the complete text afterwards, so a stray byte anywhere fails. The scanner tests drive
// static routines with a cursor and an end pointer. The other tests work on CZelIni objects,
// mostly filled by MakeIni, and read them back with Get and Text; the file tests also check the
// bytes on disk.
const char kSample[] = "[main]\nName = Alpha ;comment\nCount=7\n[other]\n";

CZelIni MakeIni(const std::string& text) {
    CZelIni ini;
    Copy(ini, text.c_str());
    return ini;
}

std::string Text(const CZelIni& ini) { return std::string(static_cast<const CZelString<char>&>(ini).GetPtr()); }

std::string Get(const CZelIni& ini, const char* section, const char* key, const char* def = "<none>") {
    CZelString<char> out;
    return ini.GetText(section, key, def, out);
}

// An empty scratch file that is removed at the end of the test.
struct TempFile {
    TempFile() { ZelWriteFile(path, ""); }
    // Must stay declared before path, whose initializer uses it.
    ZelScratchDir dir;
    std::string path = dir / "file.ini";
};

TEST(IniScanner, IsOneOfReadsClassesAndPlainCharacters) {
    struct Case {
        char c;
        // %a stands for a letter, %n for a digit, %* for any character and %% for a percent sign.
        // A lone percent sign at the end, as in "a%", stands for itself. The byte 0xE9 is neither
        // letter nor digit.
        const char* set;
        int expect;
    } cases[] = {
        {'x', "%a%n", 1}, {'Q', "%a", 1},  {'7', "%n", 1}, {'7', "%a", 0}, {'_', "%a%n", 0},
        {'%', "%%", 1},   {'a', "%%", 0},  {'#', "%*", 1}, {' ', " \t", 1}, {'\t', " \t", 1},
        {'[', " \t[", 1}, {'=', " \t", 0}, {'%', "a%", 1}, {'n', "%a", 1}, {'\xe9', "%a%n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CZelIni::IsOneOf(c.c, c.set, static_cast<unsigned>(strlen(c.set))), c.expect)
            << "'" << c.c << "' in \"" << c.set << "\"";
}

TEST(IniScanner, RoutinesStopAtTheEndPointer) {
    // The character that would match lies just past `end`.
    char text[] = "  [x";
    char* p = text;
    // With 1 as the last argument the set lists the characters that may be passed. Both blanks are
    // passed and the cursor rests on end, without looking at the '[' at index 2.
    EXPECT_EQ(CZelIni::FindChar(&p, text + 2, '[', " \t[", 3, 1), nullptr);
    EXPECT_EQ(p, text + 2);

    p = text;
    EXPECT_EQ(CZelIni::SkipChars(&p, text + 2, " ", 1, 0), nullptr);

    char word[] = "abcname=";
    p = word;
    EXPECT_EQ(CZelIni::FindString(&p, word + 6, "name", " \t", 2, 0, " \t=", 3, 0, "%a%n", 4, 1), nullptr);
    p = word;
    EXPECT_EQ(CZelIni::FindString(&p, word + 7, "name", " \t", 2, 0, " \t=", 3, 0, "%a%n", 4, 1), nullptr)
        << "the terminator past the end is not read";
    p = word;
    // Now the '=' at index 7 is in range. The match starts at index 3, inside a longer word,
    // because letters and digits may be passed on the way; the cursor stops on the terminator, not
    // behind it.
    EXPECT_EQ(CZelIni::FindString(&p, word + 8, "name", " \t", 2, 0, " \t=", 3, 0, "%a%n", 4, 1), word + 3);
    EXPECT_EQ(p, word + 7);

    char value[] = "  v a  \r\nrest";
    p = value;
    unsigned len = 99;
    // Outer blanks are dropped and the inner one stays, so "v a" has length 3. The cursor stops on
    // the '\r' at index 7, which leaves the line end for the caller.
    char* start = CZelIni::GetStringTrim(&p, value + sizeof value - 1, " \t", 2, 0, "\r\n", 2, 0, &len);
    EXPECT_EQ(start, value + 2);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(p, value + 7);
}

TEST(IniScanner, FindCharPassesOnlyTheAllowedCharacters) {
    char line[] = " \t[sec]";
    char* p = line;
    // The cursor ends one past the match, so the next call starts at 's' and finds ']' at index 6.
    // Its last argument 0 reverses the set: '\r' and '\n' are what may not be passed.
    EXPECT_EQ(CZelIni::FindChar(&p, line + 7, '[', " \t[", 3, 1), line + 2);
    EXPECT_EQ(p, line + 3);
    EXPECT_EQ(CZelIni::FindChar(&p, line + 7, ']', "\r\n", 2, 0), line + 6);

    char broken[] = "x[sec]";
    p = broken;
    EXPECT_EQ(CZelIni::FindChar(&p, broken + 6, '[', " \t[", 3, 1), nullptr);
    EXPECT_EQ(p, broken) << "stops on the character that may not be passed";

    char split[] = "[sec\n]";
    p = split + 4;
    EXPECT_EQ(CZelIni::FindChar(&p, split + 6, ']', "\r\n", 2, 0), nullptr);
}

TEST(IniLookup, SampleTextAnswersAsExpected) {
    CZelIni ini = MakeIni(kSample);
    EXPECT_EQ(Get(ini, "MAIN", "name"), "Alpha");
    EXPECT_EQ(ini.GetInt("main", "count", -1), 7);
    EXPECT_EQ(ini.GetInt("main", "missing", 42), 42);
    EXPECT_EQ(Get(ini, "main", "missing", "dflt"), "dflt");
    EXPECT_EQ(Get(ini, "nosuch", "name", "dflt"), "dflt");
    EXPECT_EQ(Get(ini, "other", "name", "dflt"), "dflt");
    EXPECT_EQ(Get(ini, nullptr, "name", "dflt"), "dflt");
    EXPECT_EQ(Get(ini, "main", nullptr, "dflt"), "dflt");
    EXPECT_EQ(Get(ini, "main", "missing", nullptr), "");
    EXPECT_EQ(ini.GetInt(nullptr, "count", 5), 5);
}

TEST(IniLookup, GrammarTable) {
    struct Case {
        // A ';' starts a comment after a blank or tab, or where the value is still empty; in "a;b"
        // it belongs to the value. One blank goes with the comment, so "a  ;b" gives "a " with one
        // blank left.
        const char* text;
        // The name may match the tail of a longer word, and the first match wins: "sec" finds
        // [mysec] if that comes first. An indented header can be found, yet an indented "[t]" does
        // not end the section before it.
        const char* section;
        // A key may not be indented. It can match a word's tail, so "xname=1" answers for "name",
        // but "namex=1" does not, since '=' or blanks must follow the name.
        const char* key;
        const char* expect;  // "<none>" when missing
    } cases[] = {
        {"[s]\nk=a;b\n", "s", "k", "a;b"},
        {"[s]\nk=a ;b\n", "s", "k", "a"},
        {"[s]\nk=a  ;b\n", "s", "k", "a "},
        {"[s]\nk=a\t;b\n", "s", "k", "a"},
        {"[s]\nk=;b\n", "s", "k", ""},
        {"[s]\nk = \t;b\n", "s", "k", ""},
        {"[s]\nk=\n", "s", "k", ""},
        {"[s]\nk=", "s", "k", ""},
        {"[s]\r\nk = v w \r\n", "s", "k", "v w"},
        {"[s]\nk\t\t= v\n", "s", "k", "v"},
        {"[s]\nk x = v\n", "s", "k", "<none>"},
        {"[s]\n k=v\n", "s", "k", "<none>"},
        {"[s]\n;k=v\n", "s", "k", "<none>"},
        {"[s]\n#k=v\n", "s", "k", "<none>"},
        {"  \t[s]\nk=v\n", "s", "k", "v"},
        {"[ s]\nk=v\n", "s", "k", "<none>"},
        {"[s extra]\nk=v\n", "s", "k", "v"},
        {"[s]\n", "s", "k", "<none>"},
        {"[s\nk=v\n", "s", "k", "<none>"},
        {"[mysec]\nk=1\n[sec]\nk=2\n", "sec", "k", "1"},
        {"[sec]\nk=2\n[mysec]\nk=1\n", "sec", "k", "2"},
        {"[s]\nxname=1\nname=2\n", "s", "name", "1"},
        {"[s]\nnamex=1\nname=2\n", "s", "name", "2"},
        {"[s]\nk=1\n[t]\nk=2\n", "t", "k", "2"},
        {"[s]\n[t]\nk=2\n", "s", "k", "<none>"},
        {"[s]\n]\nk=2\n", "s", "k", "<none>"},
        {"[s]\n  [t]\nk=2\n", "s", "k", "2"},
        {"[s]\nK=up\n", "S", "k", "up"},
        {"[a.b]\nk=v\n", "a.b", "k", "v"},
        {"", "s", "k", "<none>"},
        {"\n\n\n", "s", "k", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Get(MakeIni(c.text), c.section, c.key), c.expect) << c.text;
}

TEST(IniLookup, ParseReportsWhereAKeyWouldGo) {
    CZelIni ini = MakeIni(kSample);
    const char* base = static_cast<const CZelString<char>&>(ini).GetPtr();
    char* value;
    unsigned len;
    EXPECT_EQ(ini._Parse("main", "Name", &value, &len), 1);
    EXPECT_EQ(std::string(value, len), "Alpha");
    EXPECT_EQ(ini._Parse("main", "New", &value, &len), 0);
    // A missing key yields the place to insert it: the start of the next section, or the end of
    // the text for the last section. A missing section yields null.
    EXPECT_EQ(value, strstr(base, "[other]"));
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(ini._Parse("other", "New", &value, &len), 0);
    EXPECT_EQ(value, base + strlen(base));
    EXPECT_EQ(ini._Parse("third", "New", &value, &len), 0);
    EXPECT_EQ(value, nullptr);
}

TEST(IniLookup, IntegersFollowAtoi) {
    CZelIni ini = MakeIni("[n]\na=-12\nb=3x\nc=x3\nd=\ne= +8 ;c\n");
    EXPECT_EQ(ini.GetInt("n", "a", 0), -12);
    EXPECT_EQ(ini.GetInt("n", "b", 0), 3);
    EXPECT_EQ(ini.GetInt("n", "c", 9), 0);
    EXPECT_EQ(ini.GetInt("n", "d", 9), 9) << "an empty value gives the default";
    EXPECT_EQ(ini.GetInt("n", "e", 0), 8);
    // The digits 17 follow 100 zeros, so a conversion that cut the value short would give 0.
    std::string longValue = "[n]\nz=" + std::string(100, '0') + "17\n";
    EXPECT_EQ(MakeIni(longValue).GetInt("n", "z", 0), 17);
}

TEST(IniEdit, EditsTouchOnlyTheirBytes) {
    struct Case {
        const char* before;
        const char* section;
        const char* key;
        const char* text;
        // A new key goes in as line feed, key=text, line feed at the end of its section. This
        // closes an open last line, as after "x=1", and leaves a blank line where the text already
        // ended in a line feed. A missing section is appended the same way.
        const char* after;
    } cases[] = {
        {kSample, "main", "Name", "Beta", "[main]\nName = Beta ;comment\nCount=7\n[other]\n"},
        {kSample, "main", "New", "1", "[main]\nName = Alpha ;comment\nCount=7\n\nNew=1\n[other]\n"},
        {kSample, "third", "n", "3", "[main]\nName = Alpha ;comment\nCount=7\n[other]\n\n[third]\nn=3\n"},
        {kSample, "other", "k", "v", "[main]\nName = Alpha ;comment\nCount=7\n[other]\n\nk=v\n"},
        {"[s]\r\nk = old \r\n", "s", "k", "new", "[s]\r\nk = new \r\n"},
        {"[s]\nk=", "s", "k", "v", "[s]\nk=v"},
        {"[s]\nk=old", "s", "k", "", "[s]\nk="},
        {"[s]", "s", "k", "v", "[s]\nk=v\n"},
        {"[s]\nx=1", "s", "k", "v", "[s]\nx=1\nk=v\n"},
        {"", "s", "k", "v", "\n[s]\nk=v\n"},
        {"[s]\nk=a  ;c\n", "s", "k", "b", "[s]\nk=b ;c\n"},
        // An empty value right before a comment gets a blank, so the comment
        // stays out of the value.
        {"[s]\nk = ;c\n", "s", "k", "v", "[s]\nk = v ;c\n"},
        {"[s]\nk = ;c\n", "s", "k", "", "[s]\nk = ;c\n"},
        {"[s]\nk=v\n", "s", "k", nullptr, "[s]\nk=\n"},
    };
    for (const Case& c : cases) {
        CZelIni ini = MakeIni(c.before);
        EXPECT_EQ(ini.SetText(c.section, c.key, c.text), 1) << c.before;
        EXPECT_EQ(Text(ini), c.after) << c.before;
        EXPECT_EQ(Get(ini, c.section, c.key), c.text ? c.text : "") << c.before;
    }
}

TEST(IniEdit, SetIntWritesTheNumber) {
    CZelIni ini = MakeIni(kSample);
    EXPECT_EQ(ini.SetInt("third", "n", 3), 1);
    EXPECT_EQ(Text(ini), std::string(kSample) + "\n[third]\nn=3\n");
    EXPECT_EQ(ini.SetInt("main", "Count", -2147483647 - 1), 1);
    EXPECT_EQ(ini.GetInt("main", "count", 0), -2147483647 - 1);
}

TEST(IniEdit, RefusedEditsLeaveTheText) {
    struct Case {
        const char* section;
        const char* key;
        // A line break in any of the three would change the structure: "v\nx=1" would add a second
        // key x. A key starting with ';' would read as a comment.
        const char* text;
    } cases[] = {
        {nullptr, "k", "v"},  {"s", nullptr, "v"}, {"", "k", "v"},        {"s", "", "v"},
        {" s", "k", "v"},     {"s", ";k", "v"},    {"s", "k", "v\nx=1"},  {"s", "k", "v\r"},
        {"s\n[t", "k", "v"},  {"s", "k\nx", "v"},
    };
    for (const Case& c : cases) {
        CZelIni ini = MakeIni(kSample);
        EXPECT_EQ(ini.SetText(c.section, c.key, c.text), 0);
        EXPECT_EQ(Text(ini), kSample);
    }
    CZelIni ini = MakeIni(kSample);
    EXPECT_EQ(ini.SetInt(nullptr, "k", 1), 0);
    EXPECT_EQ(Text(ini), kSample);
}

TEST(IniFile, SaveThenLoadIsByteForByte) {
    std::string text = "; head\r\n[main]\r\nName = Alpha ;comment\r\n\r\n  indented = x\r\n[other]\nk=v";
    CZelIni ini = MakeIni(text);
    ASSERT_EQ(ini.SetText("main", "Name", "Beta"), 1);
    ASSERT_EQ(ini.SetText("other", "k2", "w"), 1);
    ASSERT_EQ(ini.SetInt("new", "n", 5), 1);
    std::string edited = Text(ini);

    TempFile file;
    ASSERT_EQ(ini.Save(file.path.c_str()), 1);
    CZelIni back;
    ASSERT_EQ(back.Load(file.path.c_str()), 1);
    EXPECT_EQ(Text(back), edited);

    // Reading the file directly catches changes that Save and Load would undo for each other, such
    // as converted line ends.
    std::string raw = ZelReadFile(file.path);
    EXPECT_EQ(raw, edited);
}

TEST(IniFile, TextEndsAtTheFirstZeroByte) {
    TempFile file;
    // The explicit length keeps the part behind the zero byte: 8 characters, the zero, then 8 more
    // make 17.
    ZelWriteFile(file.path, std::string("[s]\nk=v\n\0[t]\nk=w\n", 17));
    CZelIni ini;
    ASSERT_EQ(ini.Load(file.path.c_str()), 1);
    EXPECT_EQ(Text(ini), "[s]\nk=v\n");
    EXPECT_EQ(Get(ini, "t", "k"), "<none>");
}

TEST(IniFile, FailuresRaiseTheReasonAndKeepTheText) {
    CZelIni ini = MakeIni(kSample);
    EXPECT_EQ(ini.Load(nullptr), 0);
    EXPECT_EQ(ZelStatusOf([&] { ini.Load("/nonexistent/dir/file.ini"); }), ZEL_E_FILE_OPEN);
    EXPECT_EQ(ZelStatusOf([&] { ini.Load("/tmp"); }), ZEL_E_FILE_READ) << "a directory is not a text";
    // Checked after three failed loads, so none of them dropped the old text before it had a
    // replacement.
    EXPECT_EQ(Text(ini), kSample);
    EXPECT_EQ(ini.Save(nullptr), 0);
    EXPECT_EQ(ZelStatusOf([&] { ini.Save("/nonexistent/dir/file.ini"); }), ZEL_E_FILE_OPEN);

    TempFile empty;
    EXPECT_EQ(ini.Load(empty.path.c_str()), 1);
    EXPECT_EQ(Text(ini), "");
}

}  // namespace
