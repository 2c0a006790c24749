// The map language's lexer and parser on malformed and rare input: every
// token kind and its broken forms, every statement form and its syntax
// errors (each with its line:column), recovery after an error, and maps
// handed over as bytes in memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "map_test_support.h"
#include "platapi/run/engine_links.h"
#include "platapi/lang/lexer.h"
#include "platapi/lang/parser.h"
#include "platapi/lang/program.h"
#include "platapi/lang/settings.h"
#include "support/files.h"

using namespace zelengine;
using maptest::Errors;
using maptest::WithInput;

namespace {

// An output card of the map of WithInput: its next line is line 13.
const std::string kOut = "output Out\n  adapter FILE \"path=o\"\n  format csv\n  from In\n";

struct Case {
    std::string text;
    std::string diagnostics;
};

void ExpectDiagnostics(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Errors(c.text), c.diagnostics) << c.text;
}

// The map of WithInput with one output field rule `field x = <expr>` (line 13, the expression at column 13).
std::string Rule(const std::string& expr) { return WithInput(kOut + "  field x = " + expr + "\n"); }

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Parses `text` alone (no compiler): the tree and the diagnostics text.
AstMap Parse(const std::string& text, std::string* diagnostics = nullptr) {
    Diagnostics diags("t.map");
    std::vector<Token> tokens = Tokenize(text, diags);
    AstMap map = ParseMap(text, tokens, diags);
    if (diagnostics) *diagnostics = diags.Text();
    return map;
}

// ---- the lexer ----

TEST(MapLexer, MalformedTexts) {
    ExpectDiagnostics({
        // Unterminated: at the end of the file, and with a backslash just before the line end.
        {WithInput(kOut + "  field x = \"abc"), "t.map:13:13: unterminated text (missing '\"')\n"},
        {Rule("\"abc\\"), "t.map:13:13: unterminated text (missing '\"')\n"},
        {WithInput(kOut + "  field x = \"abc\\"), "t.map:13:13: unterminated text (missing '\"')\n"},
        {WithInput(kOut + "  field x = \"abc\\\r\n  field y = nope\r\n"),
         "t.map:13:13: unterminated text (missing '\"')\nt.map:14:13: unknown field 'nope' in card In\n"},
        {WithInput(kOut + "  field x = \"abc\r\n  field y = nope\r\n"),
         "t.map:13:13: unterminated text (missing '\"')\nt.map:14:13: unknown field 'nope' in card In\n"},
        // Bytes that a text cannot hold as they are: the place is the byte's own.
        {Rule("\"ab\xff" "cd\""), "t.map:13:16: invalid UTF-8 byte 0xFF in text\n"},
        {Rule("\"ab\x01" "cd\""),
         "t.map:13:16: control character 0x01 in text; write it as an escape such as \\x01\n"},
        // Escapes: the place is the backslash.
        {Rule("\"a\\xG1\""), "t.map:13:15: \\x must be followed by two hex digits\n"},
        {Rule("\"a\\x4\""), "t.map:13:15: \\x must be followed by two hex digits\n"},
        {WithInput(kOut + "  field x = \"\\x"), "t.map:13:14: \\x must be followed by two hex digits\n"},
        {Rule("\"\\u20AC\""), "t.map:13:14: \\u must be followed by a code point in braces, e.g. \\u{20AC}\n"},
        {Rule("\"\\u{}\""), "t.map:13:14: \\u{...} needs 1 to 6 hex digits naming a Unicode character\n"},
        {Rule("\"\\u{1234567}\""), "t.map:13:14: \\u{...} needs 1 to 6 hex digits naming a Unicode character\n"},
        {Rule("\"\\u{110000}\""), "t.map:13:14: \\u{...} needs 1 to 6 hex digits naming a Unicode character\n"},
        {Rule("\"\\u{D800}\""), "t.map:13:14: \\u{...} needs 1 to 6 hex digits naming a Unicode character\n"},
        {Rule("\"\\u{41\""), "t.map:13:14: \\u{...} needs 1 to 6 hex digits naming a Unicode character\n"},
        {Rule("\"\\u{41 }\""), "t.map:13:14: \\u{...} needs 1 to 6 hex digits naming a Unicode character\n"},
        {Rule("\"\\u{00000041}\""), "t.map:13:14: \\u{...} needs 1 to 6 hex digits naming a Unicode character\n"},
        {WithInput(kOut + "  field x = \"\\u{41"),
         "t.map:13:14: \\u{...} needs 1 to 6 hex digits naming a Unicode character\n"},
        {WithInput(kOut + "  field x = \"\\u"),
         "t.map:13:14: \\u must be followed by a code point in braces, e.g. \\u{20AC}\n"},
        {Rule("\"x\\é\""), "t.map:13:15: unknown escape '\\é' (escapes are \\n \\r \\t \\0 \\\\ \\\" \\xHH \\u{H})\n"},
        {Rule("\"x\\\xff\""), "t.map:13:15: unknown escape '\\?' (escapes are \\n \\r \\t \\0 \\\\ \\\" \\xHH \\u{H})\n"},
        // After an error the rest of the text is passed over up to its closing quote, escaped quotes and
        // broken bytes included, so that the text's end starts no new text.
        {Rule("\"\\q \\\" \xff \" & nope\n  field y = nope"),
         "t.map:13:14: unknown escape '\\q' (escapes are \\n \\r \\t \\0 \\\\ \\\" \\xHH \\u{H})\n"
         "t.map:14:13: unknown field 'nope' in card In\n"},
        {Rule("\"\\q\\"), "t.map:13:14: unknown escape '\\q' (escapes are \\n \\r \\t \\0 \\\\ \\\" \\xHH \\u{H})\n"},
        {WithInput(kOut + "  field x = \"\\q\\"),
         "t.map:13:14: unknown escape '\\q' (escapes are \\n \\r \\t \\0 \\\\ \\\" \\xHH \\u{H})\n"},
        {WithInput(kOut + "  field x = \"\\q\\\r\n  field y = nope\r\n"),
         "t.map:13:14: unknown escape '\\q' (escapes are \\n \\r \\t \\0 \\\\ \\\" \\xHH \\u{H})\n"
         "t.map:14:13: unknown field 'nope' in card In\n"},
        {WithInput(kOut + "  field x = \"\\q abc\r\n  field y = nope\r\n"),
         "t.map:13:14: unknown escape '\\q' (escapes are \\n \\r \\t \\0 \\\\ \\\" \\xHH \\u{H})\n"
         "t.map:14:13: unknown field 'nope' in card In\n"},
    });
}

TEST(MapLexer, EscapesGiveTheirBytes) {
    LoadedMap loaded;
    // \u{41} is one byte, \u{E9} two, \u{1F600} four; a raw tab stands as it is; \x takes either case.
    ASSERT_EQ(Errors(WithInput("output Out\n  adapter FILE \"\\u{41}\\u{e9}\\u{1F600}\t\\x4a\\x4A\\r\"\n"
                               "  format csv\n  from In\n"),
                     &loaded),
              "");
    EXPECT_EQ(loaded.program->cards[1].commandLine, "A\xC3\xA9\xF0\x9F\x98\x80\tJJ\r");
    AstMap map = Parse("map m\ninput I\n  adapter FILE \"a\\0b\"\n");
    ASSERT_EQ(map.cards.size(), 1u);
    EXPECT_EQ(map.cards[0].commandLine, std::string("a\0b", 3));
}

TEST(MapLexer, MalformedNamesNumbersAndPositions) {
    ExpectDiagnostics({
        {Rule("`abc"), "t.map:13:13: unterminated quoted name (missing '`')\n"},
        {WithInput(kOut + "  field x = `abc"), "t.map:13:13: unterminated quoted name (missing '`')\n"},
        {WithInput(kOut + "  field x = `abc\r\n  field y = nope\r\n"),
         "t.map:13:13: unterminated quoted name (missing '`')\nt.map:14:13: unknown field 'nope' in card In\n"},
        {Rule("``"), "t.map:13:13: empty quoted name\n"},
        {Rule("`a\x01" "b` & nope"), "t.map:13:15: invalid character in quoted name\n"},
        {Rule("`ab\xc3` & nope"), "t.map:13:16: invalid character in quoted name\n"},
        // A backslash is no escape in a quoted name: the backquote after it still closes the name.
        {Rule("`a\x01\\` & `b\n  field y = nope"),
         "t.map:13:15: invalid character in quoted name\nt.map:13:21: unterminated quoted name (missing '`')\n"
         "t.map:14:13: unknown field 'nope' in card In\n"},
        {Rule("`" + std::string(129, 'q') + "`"), "t.map:13:13: name is longer than 128 characters\n"},
        // A quoted name counts characters, not bytes: 100 two-byte letters are a name of 100 characters.
        {Rule("`" + Repeat("é", 100) + "`"), "t.map:13:13: unknown field '" + Repeat("é", 100) + "' in card In\n"},
        {Rule("`" + Repeat("é", 129) + "`"), "t.map:13:13: name is longer than 128 characters\n"},
        {Rule("12ab"), "t.map:13:13: malformed number '12ab'\n"},
        {Rule("1.5x"), "t.map:13:13: malformed number '1.5x'\n"},
        {Rule("1_000"), "t.map:13:13: malformed number '1_000'\n"},
        {Rule(std::string(65, '9')), "t.map:13:13: number has more than 64 digits\n"},
        {Rule("1."), "t.map:14:1: expected a field name or position after '.', found end of line\n"},
        {Rule("$"), "t.map:13:13: '$' must be followed by a field position, e.g. $1\n"},
        {Rule("$x"), "t.map:13:13: '$' must be followed by a field position, e.g. $1\n"},
        {Rule("$0"), "t.map:13:13: field position $0 is outside 1 to 4096\n"},
        {Rule("$4097"), "t.map:13:13: field position $4097 is outside 1 to 4096\n"},
        {Rule("$99999999999999999999999"), "t.map:13:13: field position $99999999999999999999999 is outside 1 to 4096\n"},
    });
}

TEST(MapLexer, StrayBytes) {
    ExpectDiagnostics({
        {Rule("id @ 2"), "t.map:13:16: unexpected character '@'\n"},
        {Rule("id é 2"), "t.map:13:16: unexpected character 'é'\n"},
        {Rule("id ; 2"), "t.map:13:16: unexpected character ';'\n"},
        {Rule("id \x01 2"), "t.map:13:16: unexpected control character 0x01\n"},
        {Rule("id \x7f 2"), "t.map:13:16: unexpected control character 0x7F\n"},
        {Rule("id ? 2"), "t.map:13:16: unexpected character '?'; write '?\?' for a default value\n"},
        // A text in single quotes is one error, also when it is not closed or holds broken bytes.
        {Rule("'abc"), "t.map:13:13: unexpected character '''; texts are written in double quotes\n"},
        {WithInput(kOut + "  field x = 'abc"), "t.map:13:13: unexpected character '''; texts are written in double quotes\n"},
        {WithInput(kOut + "  field x = 'abc\r\n  field y = nope\r\n"),
         "t.map:13:13: unexpected character '''; texts are written in double quotes\n"
         "t.map:14:13: unknown field 'nope' in card In\n"},
        {Rule("'a\xff" "b' & nope"), "t.map:13:13: unexpected character '''; texts are written in double quotes\n"},
        // Broken UTF-8 sequences, byte by byte: a lone continuation byte, an overlong form, a
        // sequence cut by the end of the file, a bad continuation, a surrogate, a code point past
        // U+10FFFF.
        {"map m\n\x80\n", "t.map:2:1: invalid UTF-8 byte 0x80\n"},
        {"map m\n\xC0\xAF\n", "t.map:2:1: invalid UTF-8 byte 0xC0\nt.map:2:2: invalid UTF-8 byte 0xAF\n"},
        {"map m\n\xE2\x82", "t.map:2:1: invalid UTF-8 byte 0xE2\nt.map:2:2: invalid UTF-8 byte 0x82\n"},
        {"map m\n\xE2(\n", "t.map:2:1: invalid UTF-8 byte 0xE2\n"},
        {"map m\n\xE0\x80\x80\n",
         "t.map:2:1: invalid UTF-8 byte 0xE0\nt.map:2:2: invalid UTF-8 byte 0x80\nt.map:2:3: invalid UTF-8 byte 0x80\n"},
        {"map m\n\xED\xA0\x80\n",
         "t.map:2:1: invalid UTF-8 byte 0xED\nt.map:2:2: invalid UTF-8 byte 0xA0\nt.map:2:3: invalid UTF-8 byte 0x80\n"},
        {"map m\n\xF4\x90\x80\x80\n",
         "t.map:2:1: invalid UTF-8 byte 0xF4\nt.map:2:2: invalid UTF-8 byte 0x90\nt.map:2:3: invalid UTF-8 byte 0x80\n"
         "t.map:2:4: invalid UTF-8 byte 0x80\n"},
        {"map m\n\xF0\x8F\xBF\xBF\n",
         "t.map:2:1: invalid UTF-8 byte 0xF0\nt.map:2:2: invalid UTF-8 byte 0x8F\nt.map:2:3: invalid UTF-8 byte 0xBF\n"
         "t.map:2:4: invalid UTF-8 byte 0xBF\n"},
        {"map m\n\xF5\n", "t.map:2:1: invalid UTF-8 byte 0xF5\n"},
    });
}

TEST(MapLexer, LineEndsBlanksAndColumns) {
    // CRLF line ends count as one line end each, and the carriage return belongs to no rule's text.
    std::string lf = WithInput(kOut + "  field x = id\n  field y = nope # a comment\n");
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(Errors(crlf), "t.map:14:13: unknown field 'nope' in card In\n");
    LoadedMap loaded;
    std::string fine = WithInput(kOut + "  field x = id # last\n  field y = name");
    std::string fineCrlf;
    for (char c : fine) fineCrlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_EQ(Errors(fineCrlf, &loaded), "");
    EXPECT_EQ(loaded.program->rules[0].text, "field x = id");
    EXPECT_EQ(loaded.program->rules[1].text, "field y = name");
    // A lone carriage return ends a line too; a comment may end the file without a line end.
    std::string cr;
    for (char c : lf) cr += c == '\n' ? '\r' : c;
    EXPECT_EQ(Errors(cr), "t.map:14:13: unknown field 'nope' in card In\n");
    EXPECT_EQ(Errors(WithInput(kOut + "  field x = id\n# the end")), "");
    EXPECT_EQ(Errors(WithInput(kOut + "  field x = id # the end")), "");
    EXPECT_EQ(Errors(WithInput(kOut + "  field x = 1.5")), "");
    // Tabs, form feeds and vertical tabs are blanks of one column; a character of four bytes is one column.
    EXPECT_EQ(Errors(Rule("\t\v\fnope")), "t.map:13:16: unknown field 'nope' in card In\n");
    EXPECT_EQ(Errors(Rule("\"\xF0\x9F\x98\x80\" & nope")), "t.map:13:19: unknown field 'nope' in card In\n");
    // A broken byte is one column too.
    EXPECT_EQ(Errors("map m\n\xff @\n"), "t.map:2:1: invalid UTF-8 byte 0xFF\nt.map:2:3: unexpected character '@'\n");
}

TEST(MapLexer, LinesContinueAfterEveryOperator) {
    // A line that ends with an operator, an open parenthesis or a word that cannot end a statement
    // goes on below; the rule compiles, and the next statement is found on its own line.
    const char* const rules[][2] = {
        {"1 +", "1"},      {"1 -", "1"},        {"1 *", "1"},        {"1 /", "1"},
        {"1 %", "1"},      {"1 &", "1"},        {"1 =", "1"},        {"1 ==", "1"},
        {"1 !=", "1"},     {"1 <>", "1"},       {"1 <", "1"},        {"1 <=", "1"},
        {"1 >", "1"},      {"1 >=", "1"},       {"1 ?\?", "1"},      {"true and", "true"},
        {"true or", "true"}, {"not", "true"},   {"if", "true then 1 else 2"}, {"if true then", "1 else 2"},
        {"if true then 1 else", "2"}, {"(", "1)"}, {"upper(", "name)"}, {"coalesce(1,", "2)"},
        {"In.", "id"},
    };
    for (const auto& r : rules) {
        std::string text = Rule(std::string(r[0]) + "\n      " + r[1] + "\n  field y = nope");
        EXPECT_EQ(Errors(text), "t.map:15:13: unknown field 'nope' in card In\n") << r[0];
    }
    LoadedMap loaded;
    ASSERT_EQ(Errors(Rule("In.\n  id ?\?\n  0"), &loaded), "");
    EXPECT_EQ(loaded.program->rules[0].text, "field x = In.\n  id ??\n  0");
    // Any other token ends the statement with its line.
    EXPECT_EQ(Errors(Rule("1\n  + 1")),
              "t.map:14:3: expected a card statement such as 'adapter', 'format' or 'field', found '+'\n");
}

TEST(MapLexer, AStatementLineEndsAnUnclosedParenthesis) {
    ExpectDiagnostics({
        // `options` alone, at the end of the file or before a comment, starts a section.
        {WithInput(kOut + "  field x = (1 + 2\noptions"),
         "t.map:13:19: expected ')' to close the '(' at 13:13, found end of line\n"},
        {WithInput(kOut + "  field x = (1 +\noptions   # settings\n  AuditSwitch = 1\n"),
         "t.map:13:17: expected an expression, found end of line\n"},
        // A statement keyword before a text or a backquoted name starts a statement too.
        {WithInput(kOut + "  field x = (1 + 2\n  header \"h\"\n  field y = nope\n"),
         "t.map:13:19: expected ')' to close the '(' at 13:13, found end of line\n"
         "t.map:15:13: unknown field 'nope' in card In\n"},
        {WithInput(kOut + "  field x = (1 + 2\n  field `y` = nope\n"),
         "t.map:13:19: expected ')' to close the '(' at 13:13, found end of line\n"
         "t.map:14:15: unknown field 'nope' in card In\n"},
        {WithInput(kOut + "  field x = (1 + 2\r\n  field\ty = nope\r\n"),
         "t.map:13:19: expected ')' to close the '(' at 13:13, found end of line\n"
         "t.map:14:13: unknown field 'nope' in card In\n"},
        {WithInput(kOut + "  field x = (1 + 2\noptions\n  AuditSwitch = 1\n"),
         "t.map:13:19: expected ')' to close the '(' at 13:13, found end of line\n"},
        {WithInput(kOut + "  field x = (1 + 2\r\noptions\r\n  AuditSwitch = 1\r\n"),
         "t.map:13:19: expected ')' to close the '(' at 13:13, found end of line\n"},
        // A keyword before anything else is a name within the expression (fields may be named 'key').
        {WithInput(kOut + "  field x = (1 +\n  key)\n"), "t.map:14:3: unknown field 'key' in card In\n"},
    });
}

// ---- the parser: statements ----

TEST(MapParser, SectionErrors) {
    ExpectDiagnostics({
        {"map", "t.map:1:4: expected the map's name, found end of line\n"},
        {"map \"\"\n", "t.map:1:1: the map's name is empty\n"},
        {"map \"" + std::string(257, 'm') + "\"\n", "t.map:1:1: the map's name is longer than 256 characters\n"},
        // A map's name, written as a name, may be as long as a text: 256 characters; other names 128.
        {"map " + std::string(200, 'm') + "\n", "t.map:1:1: map " + std::string(200, 'm') + " has no cards\n"},
        {"map `" + std::string(256, 'm') + "`\n", "t.map:1:1: map " + std::string(256, 'm') + " has no cards\n"},
        {"map " + std::string(257, 'm') + "\n", "t.map:1:1: the map's name is longer than 256 characters\n"},
        {"map m\ninput " + std::string(129, 'i') + "\n", "t.map:2:7: name is longer than 128 characters\n"},
        {"map if\n", "t.map:1:5: 'if' is a reserved word; write `if` to use it as the map's name\n"},
        {"map m x\n", "t.map:1:7: expected end of line after the map's name, found 'x'\n"},
        {"map m `x`\n", "t.map:1:7: expected end of line after the map's name, found `x`\n"},
        {"map m $3\n", "t.map:1:7: expected end of line after the map's name, found '$3'\n"},
        {"map m 2.5\n", "t.map:1:7: expected end of line after the map's name, found number 2.5\n"},
        {"map m (\n", "t.map:1:7: expected end of line after the map's name, found '('\n"},
        // A long text is shortened in the message, its control characters shown as '?'.
        {"map m \"abc\\tdefghijklmnopqrstuvwxyz\"\n",
         "t.map:1:7: expected end of line after the map's name, found text \"abc?defghijklmnopqrs...\"\n"},
        // ... by characters, never cutting one in two.
        {"map m \"a" + Repeat("\xC3\xA9", 21) + "\"\n",
         "t.map:1:7: expected end of line after the map's name, found text \"a" + Repeat("\xC3\xA9", 19) + "...\"\n"},
        {"map m \"" + std::string(20, 'x') + "\"\n",
         "t.map:1:7: expected end of line after the map's name, found text \"" + std::string(20, 'x') + "\"\n"},
        // The map's name counts characters too.
        {"map \"" + Repeat("\xC3\xA9", 200) + "\"\n", "t.map:1:1: map " + Repeat("\xC3\xA9", 200) + " has no cards\n"},
        {"map m\n(\n", "t.map:2:1: expected a section ('options', 'input <card>' or 'output <card>'), found '('\n"},
        {"map m\n5\n", "t.map:2:1: expected a section ('options', 'input <card>' or 'output <card>'), found number 5\n"},
        {"map m\noptions\noptions\n", "t.map:3:1: second 'options' section (the first is at 2:1)\n"},
        {"map m\noptions now\n", "t.map:2:9: expected end of line after 'options', found 'now'\n"},
        {"map m\noptions\n  5 = 1\n", "t.map:3:3: expected a setting such as 'AuditSwitch = 1', found number 5\n"},
        // A map statement that fails is still the map's start: the sections after it are read.
        {"map if\ninput I\n  adapter FILE \"p\"\n  format lines\n  fomat lines\n",
         "t.map:1:5: 'if' is a reserved word; write `if` to use it as the map's name\n"
         "t.map:5:3: unknown statement 'fomat'; did you mean 'format'?\n"},
        {"map m\ninput 3\n", "t.map:2:7: expected the card's name, found number 3\n"},
        {"map m\ninput if\n", "t.map:2:7: 'if' is a reserved word; write `if` to use it as the card's name\n"},
        {"map m\ninput I J\n", "t.map:2:9: expected end of line after the card's name, found 'J'\n"},
    });
}

TEST(MapParser, SettingErrors) {
    const std::string card = "map m\ninput I\n  adapter FILE \"p\"\n  format lines\n";
    ExpectDiagnostics({
        {card + "  Backup = 1099511627777\n", "t.map:5:12: value of Backup is too large: 1099511627777\n"},
        {card + "  Backup = -99999999999999999999\n", "t.map:5:12: value of Backup is too large: -99999999999999999999\n"},
        {card + "  Backup = on\n",
         "t.map:5:12: expected a value for Backup (a number, a text in double quotes, true or false), found 'on'\n"},
        {card + "  Backup = -\n",
         "t.map:5:12: expected a value for Backup (a number, a text in double quotes, true or false), found '-'\n"},
        {card + "  Backup = 1 2\n", "t.map:5:14: expected end of line after the value of Backup, found number 2\n"},
        // In an input card `name = value` is always a setting.
        {card + "  total = amount\n",
         "t.map:5:11: expected a value for total (a number, a text in double quotes, true or false), found 'amount'\n"},
    });
    // In an output card a lower-case name is a setting only when a number or a text follows.
    AstMap out = Parse(WithInput("output Out\n  adapter FILE \"o\"\n  format csv\n  from In\n"
                                 "  Backup = 1\n  total = \"x\"\n  count = 2\n"));
    ASSERT_EQ(out.cards.size(), 2u);
    ASSERT_EQ(out.cards[1].settings.size(), 3u);
    EXPECT_EQ(out.cards[1].settings[1].name, "total");
    EXPECT_EQ(out.cards[1].settings[1].text, "x");
    EXPECT_EQ(out.cards[1].settings[2].integer, 2);
    // Values as the settings receive them: signed whole numbers, true and false, texts.
    AstMap map = Parse(card + "  Backup = -5\n  Mode = true\n  Scope = false\n  BackupFileName = \"b\"\n"
                              "  Retry = 1099511627776\n");
    ASSERT_EQ(map.cards.size(), 1u);
    const std::vector<AstSetting>& s = map.cards[0].settings;
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].integer, -5);
    EXPECT_EQ(s[1].integer, 1);
    EXPECT_EQ(s[2].integer, 0);
    EXPECT_TRUE(s[3].isText);
    EXPECT_EQ(s[3].text, "b");
    EXPECT_EQ(s[4].integer, int64_t{1} << 40);
}

TEST(MapParser, CardStatementErrors) {
    const std::string in = "map m\ninput I\n  adapter FILE \"p\"\n  format csv\n";
    ExpectDiagnostics({
        {in + "  5\n", "t.map:5:3: expected a card statement such as 'adapter', 'format' or 'field', found number 5\n"},
        {in + "  \"x\"\n",
         "t.map:5:3: expected a card statement such as 'adapter', 'format' or 'field', found text \"x\"\n"},
        {in + "  zzz\n", "t.map:5:3: unknown statement 'zzz' in card I\n"},
        {in + "  adapter FILE \"q\"\n", "t.map:5:3: card already has an adapter\n"},
        // A broken statement brings no errors about what it failed to give (the adapter, the format).
        {"map m\ninput I\n  adapter 5\n  format csv\n", "t.map:3:11: expected the adapter's name, e.g. FILE, found number 5\n"},
        {"map m\ninput I\n  adapter FILE \"a\" \"b\"\n  format csv\n",
         "t.map:3:20: expected end of line after the adapter's command line, found text \"b\"\n"},
        {"map m\ninput I\n  adapter FILE\n  format \"csv\"\n",
         "t.map:4:10: expected a format (csv, delimited, fixed, lines, whole, json or xml), found text \"csv\"\n"},
        // Only a lost field declaration hides unknown names: this card reads no header and declares no field.
        {in + "  key a\n  key b\n",
         "t.map:5:7: card I declares no fields and reads no header line: declare the key's field ('field a')\n"
         "t.map:6:3: card already has a key\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format csv 5\n",
         "t.map:4:14: expected a format option such as 'header' or 'separator \";\"', found number 5\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format fixed length 99999999999999999999\n  field a width 1\n",
         "t.map:4:23: number too large: 99999999999999999999\n"},
    });
    // An adapter may be named by a text or a backquoted name.
    AstMap map = Parse("map m\ninput I\n  adapter \"FILE\" \"p\"\ninput J\n  adapter `FILE`\n");
    ASSERT_EQ(map.cards.size(), 2u);
    EXPECT_EQ(map.cards[0].adapter, "FILE");
    EXPECT_EQ(map.cards[1].adapter, "FILE");
    EXPECT_FALSE(map.cards[1].hasCommandLine);
}

TEST(MapParser, FieldErrors) {
    // A card of format fixed with one good field: the bad one is on line 6.
    const std::string in = "map m\ninput I\n  adapter FILE \"p\"\n  format fixed\n  field z width 1\n";
    ExpectDiagnostics({
        {in + "  field a 5\n", "t.map:6:11: expected a field type, 'at', 'width', 'column' or '=', found number 5\n"},
        {in + "  field a width 2 at 1 at 2\n", "t.map:6:24: field a already has a position\n"},
        {in + "  field a width 2 width 3\n", "t.map:6:19: field a already has a width\n"},
        {in + "  field a text integer width 2\n", "t.map:6:16: field a already has a type\n"},
        {in + "  field a qqqqqq\n",
         "t.map:6:11: unknown field type 'qqqqqq' (types are text, integer, decimal(p,s), date, time, datetime, binary)\n"},
        {in + "  field a width x\n", "t.map:6:17: expected the field's width, found 'x'\n"},
        {in + "  field a width 0\n", "t.map:6:17: the field's width must be 1 to 16777216, not 0\n"},
        {in + "  field a at 99999999999999999999 width 1\n",
         "t.map:6:14: the field's position must be 1 to 16777216, not 99999999999999999999\n"},
        {in + "  field a decimal(x) width 3\n", "t.map:6:19: expected the precision, found 'x'\n"},
        {in + "  field a decimal(5,39) width 3\n", "t.map:6:21: the scale must be 0 to 38, not 39\n"},
        {in + "  field a decimal(5,\n", "t.map:7:1: expected the scale, found end of line\n"},
        {in + "  field a decimal(5 2) width 3\n",
         "t.map:6:21: expected ')' after the decimal's precision and scale, found number 2\n"},
        {WithInput(kOut + "  field b = 1 2\n"), "t.map:13:15: expected end of line after the field, found number 2\n"},
        // Names and columns that are any text.
        {in + "  field a width 1 column \"x\" column 2\n", "t.map:6:30: field a already has a column\n"},
        {in + "  field a width 1 column\n",
         "t.map:6:25: expected the column's header text in double quotes, or its number, found end of line\n"},
        {in + "  field a width 1 column x\n",
         "t.map:6:26: expected the column's header text in double quotes, or its number, found 'x'\n"},
        {in + "  field a width 1 column 0\n", "t.map:6:26: the column's number must be 1 to 16777216, not 0\n"},
        {in + "  field \"\" width 1\n",
         "t.map:6:9: the field's name is empty; an empty header name is read with 'column \"\"'\n"},
        {in + "  field \"" + std::string(129, 'x') + "\" width 1\n", "t.map:6:9: name is longer than 128 characters\n"},
        {in + "  field \"a\\tb\" width 1\n",
         "t.map:6:9: a field's name is UTF-8 text without control characters or backquotes\n"},
        {in + "  field \"a\\xFF\" width 1\n",
         "t.map:6:9: a field's name is UTF-8 text without control characters or backquotes\n"},
        {in + "  field \"a`b\" width 1\n",
         "t.map:6:9: a field's name is UTF-8 text without control characters or backquotes\n"},
    });
    // decimal(p) has the scale 0.
    AstMap map = Parse(in + "  field a decimal(5) width 3\n");
    ASSERT_EQ(map.cards.size(), 1u);
    ASSERT_EQ(map.cards[0].fields.size(), 2u);
    EXPECT_EQ(map.cards[0].fields[1].type.precision, 5);
    EXPECT_EQ(map.cards[0].fields[1].type.scale, 0);
}

TEST(MapParser, KeyErrors) {
    const std::string in = "map m\ninput I\n  adapter FILE \"p\"\n  format csv header\n";
    std::string manyKeys = in + "  key k0";
    for (int i = 1; i <= 1024; ++i) manyKeys += ", k" + std::to_string(i);
    ExpectDiagnostics({
        {in + "  key a, b on\n", "t.map:5:14: expected 'duplicate' after 'on', found end of line\n"},
        {in + "  key a on duplicate 5\n",
         "t.map:5:22: expected what to do on a duplicate key (error, first, last or reject), found number 5\n"},
        {in + "  key a b\n", "t.map:5:9: expected end of line after the key, found 'b'\n"},
        {in + "  key a,\n", "t.map:6:1: expected the key's field, found end of line\n"},
        {manyKeys + "\n", "t.map:5:6065: key has too many fields\n"},
    });
}

TEST(MapParser, SourceAndClauseErrors) {
    std::string manyGroups = "  group by id";
    std::string manyOrders = "  order by id";
    for (int i = 0; i < 1024; ++i) {
        manyGroups += ", id";
        manyOrders += ", id";
    }
    ExpectDiagnostics({
        {WithInput("output Out\n  adapter FILE \"o\"\n  format csv\n  rejects of In\n  from In\n"),
         "t.map:13:3: card already holds the rejects of In\n"},
        {WithInput(kOut + "  rejects of In\n"), "t.map:13:3: card already takes its records from In\n"},
        {WithInput("output Out\n  adapter FILE \"o\"\n  format csv\n  rejects of In\n  rejects of In\n"),
         "t.map:13:3: card already holds the rejects of In\n"},
        {WithInput("output Out\n  adapter FILE \"o\"\n  format csv\n  rejects In\n"),
         "t.map:12:11: expected 'of' after 'rejects', found 'In'\n"},
        {WithInput("output Out\n  adapter FILE \"o\"\n  format csv\n  from In xyz\n"),
         "t.map:12:11: expected 'where', 'group by', 'order by' or end of line, found 'xyz'\n"},
        {WithInput(kOut + "  where id > 1\n  where id > 2\n"), "t.map:14:3: card already has a where clause (at 13:3)\n"},
        {WithInput(kOut + "  field n = count()\n  group by id\n  group by name\n"),
         "t.map:15:3: card already has a group by clause (at 14:3)\n"},
        {WithInput(kOut + "  order by id\n  order by name\n"),
         "t.map:14:3: card already has an order by clause (at 13:3)\n"},
        {WithInput(kOut + "  group id\n"), "t.map:13:9: expected 'by' after 'group', found 'id'\n"},
        {WithInput(kOut + "  order id\n"), "t.map:13:9: expected 'by' after 'order', found 'id'\n"},
        {WithInput(kOut + "  where id > 1 5\n"), "t.map:13:16: expected 'where', 'group by', 'order by' or end of line, found number 5\n"},
        {WithInput(kOut + "  field n = count()\n" + manyGroups + "\n"), "t.map:14:3: too many group keys\n"},
        {WithInput(kOut + manyOrders + "\n"), "t.map:13:3: too many order keys\n"},
        {WithInput(kOut + "  header \"a\"\n  header \"b\"\n"), "t.map:14:3: card already has a header (at 13:3)\n"},
        {WithInput(kOut + "  trailer \"a\"\n  trailer \"b\"\n"), "t.map:14:3: card already has a trailer (at 13:3)\n"},
        {WithInput(kOut + "  header \"a\" 5\n"), "t.map:13:14: expected end of line after the header, found number 5\n"},
    });
    // Clauses in any order on the from line, keys ascending or descending.
    AstMap map = Parse(WithInput("output Out\n  adapter FILE \"o\"\n  format csv\n"
                                 "  from In order by id asc, name desc group by id, name where id > 1\n"));
    ASSERT_EQ(map.cards.size(), 2u);
    const AstCard& out = map.cards[1];
    EXPECT_TRUE(out.hasWhere);
    ASSERT_EQ(out.groupBy.size(), 2u);
    ASSERT_EQ(out.orderBy.size(), 2u);
    EXPECT_FALSE(out.orderBy[0].descending);
    EXPECT_TRUE(out.orderBy[1].descending);
}

// ---- the parser: expressions ----

TEST(MapParser, ExpressionErrors) {
    std::string longIn = "id in (1";
    std::string manyArgs = "coalesce(1";
    for (int i = 0; i < 1024; ++i) {
        longIn += ", 1";
        manyArgs += ", 1";
    }
    ExpectDiagnostics({
        {Rule("id is 5"), "t.map:13:19: expected 'null' after 'is', found number 5\n"},
        {Rule("id is not 5"), "t.map:13:23: expected 'null' after 'is', found number 5\n"},
        {Rule("id in 1"), "t.map:13:19: expected '(' and a list of values after 'in', found number 1\n"},
        {Rule("id in ()"), "t.map:13:20: the list after 'in' is empty\n"},
        {Rule("id in (1 2)"), "t.map:13:22: expected ',' or ')' in the list after 'in', found number 2\n"},
        {Rule(longIn + ")"), "t.map:13:16: list after 'in' is too long\n"},
        {Rule("+1"), "t.map:13:13: unexpected '+' (a number needs no sign)\n"},
        {Rule("In.3"), "t.map:13:16: expected a field name or position after '.', found number 3\n"},
        {Rule("In.if"), "t.map:13:16: expected a field name or position after '.', found 'if'\n"},
        {Rule("if id > 1 1"), "t.map:13:23: expected 'then' after the condition of 'if', found number 1\n"},
        {Rule("upper(name name)"), "t.map:13:24: expected ',' or ')' in the arguments of upper, found 'name'\n"},
        {Rule(manyArgs + ")"), "t.map:13:13: too many arguments\n"},
        {Rule("in"), "t.map:13:13: expected an expression, found 'in'\n"},
        {Rule("id not 5"), "t.map:13:16: expected end of line after the field, found 'not'\n"},
        // The lexer's error is the only one of its statement.
        {Rule("if id > 1 then 1 @ 2"), "t.map:13:30: unexpected character '@'\n"},
        {Rule("(1 @"), "t.map:13:16: unexpected character '@'\n"},
        {Rule("id is @"), "t.map:13:19: unexpected character '@'\n"},
        // Unary minus and not nest up to the limit.
        {Rule(std::string(250, '-') + "1"), "t.map:13:212: expression is nested deeper than 200 levels\n"},
    });
    // Every token that cannot start an expression, by its name.
    const char* const tokens[] = {")", ",", ".", "*", "/", "%", "&", "=", "==", "!=", "<>", "<", "<=", ">", ">=", "??"};
    for (const char* t : tokens) {
        std::string shown = std::string(t) == "<>" ? "!=" : t;
        EXPECT_EQ(Errors(Rule(t)), "t.map:13:13: expected an expression, found '" + shown + "'\n") << t;
    }
}

TEST(MapParser, ExpressionTrees) {
    AstMap map = Parse(Rule("a ?? b ?? c"));
    ASSERT_EQ(map.cards.size(), 2u);
    ASSERT_EQ(map.cards[1].fields.size(), 1u);
    const AstExpr& e = *map.cards[1].fields[0].expr;
    // ?? binds to the right: a ?? (b ?? c).
    ASSERT_EQ(e.kind, AstExprKind::Binary);
    EXPECT_EQ(e.op, Op::Coalesce);
    EXPECT_EQ(e.kids[0]->kind, AstExprKind::Name);
    EXPECT_EQ(e.kids[1]->op, Op::Coalesce);
    // Every binary operator reads back as the operator written, from the loosest to the tightest.
    struct OpCase {
        const char* text;
        Op op;
    };
    const OpCase ops[] = {{"or", Op::Or},  {"and", Op::And}, {"=", Op::Eq},  {"==", Op::Eq}, {"!=", Op::Ne},
                          {"<>", Op::Ne},  {"<", Op::Lt},    {"<=", Op::Le}, {">", Op::Gt},  {">=", Op::Ge},
                          {"&", Op::Concat}, {"+", Op::Add}, {"-", Op::Sub}, {"*", Op::Mul}, {"/", Op::Div},
                          {"%", Op::Mod},  {"??", Op::Coalesce}};
    for (const OpCase& c : ops) {
        std::string diagnostics;
        AstMap m = Parse(Rule(std::string("a ") + c.text + " b"), &diagnostics);
        ASSERT_EQ(diagnostics, "") << c.text;
        const AstExpr& x = *m.cards[1].fields[0].expr;
        EXPECT_EQ(x.op, c.op) << c.text;
        std::string written = std::string(c.text) == "==" ? "=" : std::string(c.text) == "<>" ? "!=" : c.text;
        EXPECT_EQ(OpText(x.op), written) << c.text;
    }
    // Members by name, by backquoted name and by position.
    ASSERT_EQ(Errors(Rule("In.`name` & In.name & In.$2")), "");
    const OpCase unary[] = {{"-", Op::Neg}, {"not", Op::Not}};
    for (const OpCase& c : unary) {
        AstMap m = Parse(Rule(std::string(c.text) + " b"));
        ASSERT_EQ(m.cards.size(), 2u);
        const AstExpr& x = *m.cards[1].fields[0].expr;
        EXPECT_EQ(x.kind, AstExprKind::Unary) << c.text;
        EXPECT_EQ(x.op, c.op) << c.text;
        EXPECT_STREQ(OpText(x.op), c.text);
    }
}

TEST(MapParser, OperatorsInTypeErrorsAreShownAsWritten) {
    ExpectDiagnostics({
        {Rule("name - 1"), "t.map:13:13: '-' needs numbers, not text and integer\n"},
        {Rule("name * 2"), "t.map:13:13: '*' needs numbers, not text and integer\n"},
        {Rule("name / 2"), "t.map:13:13: '/' needs numbers, not text and integer\n"},
        {Rule("name % 2"), "t.map:13:13: '%' needs numbers, not text and integer\n"},
        {Rule("id > 1 and name"), "t.map:13:13: 'and' joins conditions (true or false), not text\n"},
        {Rule("id > 1 or name"), "t.map:13:13: 'or' joins conditions (true or false), not text\n"},
        {Rule("day - name"), "t.map:13:13: '-' on dates takes a date and a number of days (date - text)\n"},
    });
}

// ---- recovery ----

TEST(MapParser, RecoveryReportsEachRealErrorOnce) {
    // One error per broken statement, and the statements after it read as they are.
    std::string text = WithInput(kOut +
                                 "  field a = \"open\n"       // 13: lexer error, the statement skipped
                                 "  field b = nope\n"         // 14: a real error of the compiler
                                 "  field c = 1 +\n"          // 15: ended by the next statement
                                 "  field d = (2\n"           // 16: unclosed, ended by the next statement
                                 "  field e = `q\n"           // 17
                                 "  field f = id\n"           // 18: fine
                                 "  where id > @\n"           // 19
                                 "  fomat csv\n"              // 20
                                 "  field g = name2\n");      // 21
    EXPECT_EQ(Errors(text),
              "t.map:13:13: unterminated text (missing '\"')\n"
              "t.map:14:13: unknown field 'nope' in card In\n"
              "t.map:15:16: expected an expression, found end of line\n"
              "t.map:16:15: expected ')' to close the '(' at 16:13, found end of line\n"
              "t.map:17:13: unterminated quoted name (missing '`')\n"
              "t.map:19:14: unexpected character '@'\n"
              "t.map:20:3: unknown statement 'fomat'; did you mean 'format'?\n"
              "t.map:21:13: unknown field 'name2' in card In; did you mean 'name'?\n");
    // Statements before the map's name are passed over with one error.
    EXPECT_EQ(Errors("input I\n  adapter FILE \"p\"\n  format lines\nmap m\n"),
              "t.map:1:1: a map file starts with 'map <name>'\n");
}

// ---- maps as bytes ----

TEST(MapImages, AnImageLoadsWithItsSettings) {
    // A map handed over in memory: a byte-order mark, CRLF line ends, no line end at the end, its
    // settings applied by the property rules.
    std::string image = "\xEF\xBB\xBFmap image\r\noptions\r\n  AuditSwitch = 1\r\ninput I\r\n  adapter FILE \"p\"\r\n"
                        "  format lines\r\noutput O\r\n  adapter FILE \"o\"\r\n  format lines\r\n  from I";
    maptest::TestAdapters adapters;
    Diagnostics diags("<memory>");
    LoadedMap loaded;
    ASSERT_TRUE(BuildMap(image, "<memory>", adapters, &LibzelPropertyRules(), diags, loaded)) << diags.Text();
    EXPECT_EQ(loaded.program->mapName, "image");
    EXPECT_EQ(loaded.options.auditSwitch, 1);
    ASSERT_EQ(loaded.cards.size(), 2u);
    EXPECT_STREQ(loaded.cards[1].name, "O");
    // Settings are checked also when the rest has errors: one load reports both.
    std::string bad = image + "\r\n  field x = nope\r\n  Backupp = 1\r\n";
    Diagnostics both("<memory>");
    LoadedMap none;
    EXPECT_FALSE(BuildMap(bad, "<memory>", adapters, &LibzelPropertyRules(), both, none));
    EXPECT_EQ(both.Text(), "<memory>:11:13: unknown field 'nope' in card I\n"
                           "<memory>:12:3: unknown card setting 'Backupp'; did you mean 'Backup'?\n");
    EXPECT_EQ(none.program, nullptr);
}

TEST(MapImages, AdapterNamesComeFromTheAdapterLibrary) {
    auto load = [](const std::string& adapter) {
        Diagnostics diags("t.map");
        LoadedMap loaded;
        BuildMap("map m\ninput I\n  adapter " + adapter + " \"p\"\n  format lines\n", "t.map", LibraryAdapterNames(),
                 nullptr, diags, loaded);
        return diags.Text();
    };
    EXPECT_EQ(load("FILE"), "");
    // Letter case does not matter in adapter names.
    EXPECT_EQ(load("file"), "");
    // The message lists the adapters there are (the shipped plug-ins that
    // the build has made among them).
    const std::string known = " (known: FILE, SQLITE";
    std::string longName(65, 'A');
    for (const std::string& name : {std::string("NOSUCH"), std::string("\"\""), longName}) {
        const std::string shown = name == "\"\"" ? "" : name;
        const std::string text = load(name);
        EXPECT_EQ(text.rfind("t.map:3:11: unknown adapter '" + shown + "'" + known, 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 2), ")\n") << text;
    }
}

TEST(MapImages, MapFilesPastTheLimitAreRefused) {
    ZelScratchDir dir;
    std::string path = dir / "big.map";
    ZelWriteFile(path, "map m\n");
    // A sparse file: the size alone is refused, before anything is read.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(LanguageLimits::kMaxFileSize + 1)), 0);
    std::string text;
    Diagnostics diags("big.map");
    EXPECT_FALSE(ReadMapFile(path, text, diags));
    EXPECT_EQ(diags.Text(), "big.map: the map file is larger than 16 MiB\n");
    ZelWriteFile(path, "");
    Diagnostics empty("e.map");
    EXPECT_TRUE(ReadMapFile(path, text, empty));
    EXPECT_EQ(text, "");
}

}  // namespace
