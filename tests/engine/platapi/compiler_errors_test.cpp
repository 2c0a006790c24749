// The map compiler's diagnostics, one table per stage: each malformed map
// fails whole and gives exactly the listed lines, each at its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map_test_support.h"
#include "platapi/types/functions.h"
#include "platapi/lang/program.h"

using namespace zelengine;
using maptest::WithInput;

namespace {

// One row of a test's table: a map source and the complete text the compiler must give for it.
// Empty 'diagnostics' means the map has to compile, so one table can hold refused maps next to
// similar ones that are accepted. Both members are std::string because many rows are put together
// at run time by the helpers below.
struct Case {
    std::string text;
    std::string diagnostics;  // every line, "t.map:line:column: message\n"
};

// Compiles `text`; the diagnostics, after checking that a map with errors
// leaves no program behind.
std::string Compile(const std::string& text, LoadedMap& loaded) {
    // Lives for this call, as diags does, while 'loaded' belongs to the caller: a test that reads
    // loaded.program does so after these adapters are gone.
    maptest::TestAdapters adapters;
    Diagnostics diags("t.map");
    // The result comes back in three ways: the returned flag, the lines collected in diags and the
    // program in 'loaded'. The checks that follow make sure the three agree. The name 't.map'
    // given to diags is the prefix of the expected lines.
    bool ok = BuildMap(text, "t.map", adapters, nullptr, diags, loaded);
    // EXPECT and not ASSERT, because gtest's ASSERT macros leave with a plain return and so
    // compile only in functions that return void. After a mismatch here the caller still gets the
    // diagnostics to compare.
    EXPECT_EQ(ok, !diags.HasErrors());
    if (!ok) {
        // With a program left behind, a caller that tests the pointer alone would take a failed
        // map for a usable one.
        EXPECT_EQ(loaded.program, nullptr);
    }
    // Leaves as a std::string by value, since diags ends with this function.
    return diags.Text();
}

// Runs a table to its end: a mismatch is not fatal, so one wrong message does not hide the rows
// after it. Compile adds its own checks for every row, which means that a row with empty
// diagnostics also proves that the build reported success.
void ExpectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // A new object for each row, so that the null check in Compile looks at what this map gave
        // and not at a program from the row before.
        LoadedMap loaded;
        std::string got = Compile(c.text, loaded);
        // All rows of a table report from this one source line; the map's text in the message
        // tells which of them failed.
        EXPECT_EQ(got, c.diagnostics) << c.text;
    }
}

// Lines 9-12: an output Out from In (csv); its statements start at line 13.
const std::string kOut = "output Out\n  adapter FILE \"path=o\"\n  format csv\n  from In\n";
std::string Rules(const std::string& statements) { return WithInput(kOut + statements); }

// An input card of its own (lines 2-4) with `statements` from line 5.
std::string Input(const std::string& format, const std::string& statements) {
    return "map m\ninput I\n  adapter FILE \"p\"\n  format " + format + "\n" + statements;
}

// An output Out (lines 9-11) of `format` from In with `statements` from line 12.
std::string Output(const std::string& format, const std::string& statements) {
    return WithInput("output Out\n  adapter FILE \"path=o\"\n  format " + format + "\n" + statements);
}

// A keyed input K (lines 9-14: code text, rate decimal, key code), then an
// output Out from In (lines 15-18) with its statements from line 19.
std::string Keyed(const std::string& statements) {
    return WithInput("input K\n  adapter FILE \"k\"\n  format csv\n  field code text\n  field rate decimal(8,2)\n"
                     "  key code\n" +
                     kOut + statements);
}

// Keyed inputs K (lines 9-14: code text, rate decimal, key code, rate), L
// (15-18: lines, key line) and H (19-22: csv header, key code), then an
// output Out from In (23-26) with its statements from line 27.
std::string Lookups(const std::string& statements) {
    return WithInput("input K\n  adapter FILE \"k\"\n  format csv\n  field code text\n  field rate decimal(8,2)\n"
                     "  key code, rate\n"
                     "input L\n  adapter FILE \"l\"\n  format lines\n  key line\n"
                     "input H\n  adapter FILE \"h\"\n  format csv header\n  key code\n" +
                     kOut + statements);
}

// `count` fields of an input card (from line 5) or of an output (from line 13).
std::string ManyFields(bool input, size_t count) {
    std::string fields;
    for (size_t k = 0; k < count; ++k) fields += "  field f" + std::to_string(k) + (input ? "\n" : " = id\n");
    return input ? Input("csv", fields) : Rules(fields);
}

// What a card must have and what an input may not have. A missing statement is reported at the
// card's own line, as 2:1, because there is no better place for it. A statement that breaks off is
// reported just past its end: '  adapter' is nine characters long, so the absent name is at 3:10.
TEST(CompilerErrors, Cards) {
    // The row with '\\0' passes a backslash and a zero to the map compiler, which makes the NUL of
    // them itself; a real NUL in the C++ literal would end the map's text there. The error stands
    // at the opening quote, column 16, and not at the character inside.
    ExpectAll({
        {"map m\ninput I\n  format lines\n", "t.map:2:1: card I has no adapter; add one, e.g. 'adapter FILE \"path=in.csv\"'\n"},
        // A card whose statement did not parse is not also told it lacks one.
        {"map m\ninput I\n  adapter\n  format lines\n",
         "t.map:3:10: expected the adapter's name, e.g. FILE, found end of line\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format\n", "t.map:4:9: expected a format (csv, delimited, fixed, lines, "
                                                                 "whole, json or xml), found end of line\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n", "t.map:2:1: card I has no format; add one, e.g. 'format csv header'\n"},
        {"map m\ninput I\n  adapter FILE \"a\\0b\"\n  format lines\n",
         "t.map:3:16: command line of card I holds a NUL character\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format lines\n  where true\n",
         "t.map:5:3: input card I is read, not computed: rules (from, where, group by, order by, header, trailer) "
         "belong to output cards\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format lines\n  rejects of I\n",
         "t.map:5:3: input card I is read, not computed: rules (from, where, group by, order by, header, trailer) "
         "belong to output cards\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format lines\n  group by line\n",
         "t.map:5:3: input card I is read, not computed: rules (from, where, group by, order by, header, trailer) "
         "belong to output cards\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format lines\n  order by line\n",
         "t.map:5:3: input card I is read, not computed: rules (from, where, group by, order by, header, trailer) "
         "belong to output cards\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format lines\n  header \"h\"\n",
         "t.map:5:3: input card I is read, not computed: rules (from, where, group by, order by, header, trailer) "
         "belong to output cards\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format lines\n  trailer \"t\"\n",
         "t.map:5:3: input card I is read, not computed: rules (from, where, group by, order by, header, trailer) "
         "belong to output cards\n"},
        // Every error of the file at once, in the order of the file.
        {"map m\ninput A\n  format lines\ninput B\n  adapter FILE \"p\"\noutput C\n  adapter FILE \"c\"\n  format lines\n",
         "t.map:2:1: card A has no adapter; add one, e.g. 'adapter FILE \"path=in.csv\"'\n"
         "t.map:4:1: card B has no format; add one, e.g. 'format csv header'\n"
         "t.map:6:1: output card C has no source: add 'from <input card>' or 'rejects of <input card>'\n"},
    });
}

// The place tells which part of an option is wrong. A missing value is reported at the option
// ('length' at 4:16), a wrong value at the value (4:23), and a clash of two settings at the
// format's name (4:10) or at the second setting. New rows should keep this distinction, since
// users find the error by its column.
TEST(CompilerErrors, Formats) {
    // Bounds are tested from outside: 0 and 16777217 for a length of 1 to 16777216, an empty text
    // and 17 bytes for a delimiter of 1 to 16. In 'csv quote ","' no separator is given, so the
    // quote clashes with the default one. Escapes such as '\\n' reach the compiler as two
    // characters, and it refuses the line break it makes from them.
    ExpectAll({
        {Input("zzzzzz", ""), "t.map:4:10: unknown format 'zzzzzz' (formats are csv, delimited, fixed, lines, whole, json, jsonl, xml)\n"},
        {Output("zzzzzz", "  from In\n"),
         "t.map:11:10: unknown format 'zzzzzz' (formats are csv, delimited, fixed, lines, whole, json, jsonl, xml)\n"},
        {Input("csv header header", ""), "t.map:4:21: format option 'header' is given twice\n"},
        {Input("csv header \"x\"", ""), "t.map:4:21: format option 'header' takes no value\n"},
        {Input("lines skip_empty 1", ""), "t.map:4:27: format option 'skip_empty' takes no value\n"},
        {Input("fixed length", "  field a width 2\n"),
         "t.map:4:16: 'length' needs the record length in bytes (1 to 16777216)\n"},
        {Input("fixed length \"8\"", "  field a width 2\n"),
         "t.map:4:23: 'length' needs the record length in bytes (1 to 16777216)\n"},
        {Input("fixed length 0", "  field a width 2\n"),
         "t.map:4:23: 'length' needs the record length in bytes (1 to 16777216)\n"},
        {Input("fixed length 16777217", "  field a width 2\n"),
         "t.map:4:23: 'length' needs the record length in bytes (1 to 16777216)\n"},
        {Input("csv separator", ""), "t.map:4:14: format option 'separator' needs a text in double quotes\n"},
        {Input("csv separator 5", ""), "t.map:4:24: format option 'separator' needs a text in double quotes\n"},
        {Input("csv separator \";;\"", ""), "t.map:4:24: the separator of csv is one character (byte), e.g. \";\"\n"},
        {Input("csv separator \"\\n\"", ""), "t.map:4:24: the separator cannot hold a line break\n"},
        {Input("delimited separator \"\"", ""), "t.map:4:30: the separator is 1 to 16 bytes\n"},
        {Input("delimited separator \"" + std::string(17, '|') + "\"", ""), "t.map:4:30: the separator is 1 to 16 bytes\n"},
        {Input("delimited separator \"\\r\"", ""), "t.map:4:30: the separator cannot hold a line break\n"},
        {Input("fixed pad \"00\"", "  field a width 2\n"),
         "t.map:4:20: the pad of fixed-width fields is one character (byte), e.g. \"0\"\n"},
        {Input("csv quote \"''\"", ""), "t.map:4:20: the quote of csv is one character (byte), e.g. \"'\"\n"},
        {Input("csv quote \"\\n\"", ""), "t.map:4:20: the quote of csv is one character (byte), e.g. \"'\"\n"},
        {Input("csv quote \"\\r\"", ""), "t.map:4:20: the quote of csv is one character (byte), e.g. \"'\"\n"},
        {Input("lines records \"\"", ""), "t.map:4:24: the record delimiter is 1 to 16 bytes, e.g. \"\\r\\n\" or \";\"\n"},
        {Input("lines records \"" + std::string(17, ';') + "\"", ""),
         "t.map:4:24: the record delimiter is 1 to 16 bytes, e.g. \"\\r\\n\" or \";\"\n"},
        {Input("fixed length 10 records \";\"", "  field a width 2\n"),
         "t.map:4:26: a fixed format has either 'length' or 'records', not both\n"},
        {Input("csv quote \",\"", ""), "t.map:4:10: the csv separator and quote must differ\n"},
        {Input("csv separator \"'\" quote \"'\"", ""), "t.map:4:10: the csv separator and quote must differ\n"},
        // XML element names: a letter or '_' first, then letters, digits, '-',
        // '.', never starting with "xml" in any letter case.
        {Output("xml root \"\"", "  from In\n"), "t.map:11:19: '' is not an XML element name\n"},
        {Output("xml root \"1st\"", "  from In\n"), "t.map:11:19: '1st' is not an XML element name\n"},
        {Output("xml root \"XmLdoc\"", "  from In\n"), "t.map:11:19: 'XmLdoc' is not an XML element name\n"},
        {Output("xml root \"xMl\"", "  from In\n"), "t.map:11:19: 'xMl' is not an XML element name\n"},
        {Output("xml record \"a b\"", "  from In\n"), "t.map:11:21: 'a b' is not an XML element name\n"},
        {Output("xml record \"a@b\"", "  from In\n"), "t.map:11:21: 'a@b' is not an XML element name\n"},
        {Output("xml record \"" + std::string(129, 'r') + "\"", "  from In\n"),
         "t.map:11:21: '" + std::string(129, 'r') + "' is not an XML element name\n"},
        {Output("xml", "  from In\n  field `1d` = id\n"), "t.map:13:9: '1d' is not an XML element name\n"},
        {Output("lines", "  from In\n  field a = id\n  field b = name\n"),
         "t.map:14:3: a card of format lines writes one field per record\n"},
        {Input("whole", "  field a\n  field b\n"),
         "t.map:6:3: a card of format whole has one field; fields of a record need csv, delimited or fixed\n"},
        // Valid element names, some close to the reserved "xml".
        {Output("xml root \"_Rec-1.9\" record \"xmas\"", "  from In\n  field `\xC3\xA9t\xC3\xA9` = id\n  field Xm = id\n"
                "  field xyz = id\n  field A = id\n"),
         ""},
        {Input("fixed", ""),
         "t.map:4:3: a card of format fixed declares its fields with their widths, e.g. 'field id integer width 8'\n"},
    });
}

// Field declarations, and which rule results a declared type accepts. The last row lists
// conversions made without a message: date to datetime, text to binary, date to text, integer to
// decimal, and null to an integer field. Text is not turned into a number in this way; the message
// asks for a number function instead.
TEST(CompilerErrors, FieldsAndTypes) {
    // In the row for 'at 3 width 4' the last column is 3 + 4 - 1 = 6, one more than the record
    // length 5 allows. The field limit is tested on both sides: 4096 fields compile, and 4097 give
    // one message, at the first field too many.
    ExpectAll({
        {Input("csv", "  field a integer \"99\"\n"), "t.map:5:19: only date, time and datetime fields take a pattern\n"},
        {Input("csv", "  field a date \"YYYY-QQ\"\n"),
         "t.map:5:16: date pattern 'YYYY-QQ': 'QQ' is not a pattern letter group (use quotes for text: 'QQ')\n"},
        {Input("csv", "  field a date \"YYYY-MM-DD hh:mm\"\n"),
         "t.map:5:16: pattern \"YYYY-MM-DD hh:mm\" gives a datetime; declare field a as datetime\n"},
        {Input("csv", "  field a time \"YYYY-MM-DD\"\n"),
         "t.map:5:16: pattern \"YYYY-MM-DD\" gives a date; declare field a as date\n"},
        {Input("csv", "  field a integer at 3\n"), "t.map:5:22: 'at' and 'width' apply to the fields of format fixed\n"},
        {Input("fixed length 5", "  field a at 3 width 4\n"),
         "t.map:5:14: field a (columns 3 to 6) does not fit the record length 5 of card I\n"},
        {Input("csv", "  field a = 1\n"),
         "t.map:5:13: input fields are read from the data; only output fields have rules ('= ...')\n"},
        {Input("csv", "  field a\n  field a integer\n"), "t.map:6:9: field a is already declared at 5:9\n"},
        {Rules("  field x decimal = 1\n"), "t.map:13:11: decimal needs a precision and scale, e.g. decimal(12,2)\n"},
        {Rules("  field x width 3 = 1\n"), "t.map:13:17: 'at' and 'width' apply to the fields of format fixed\n"},
        {Rules("  field x integer = name\n"),
         "t.map:13:21: field x is integer but its rule gives text; convert it with a number function\n"},
        {Rules("  field x decimal(9,2) = name\n"),
         "t.map:13:26: field x is decimal but its rule gives text; convert it with a number function\n"},
        {Rules("  field x date = id\n"), "t.map:13:18: field x is date but its rule gives integer\n"},
        {Rules("  field x integer = nope\n"), "t.map:13:21: unknown field 'nope' in card In\n"},
        {Rules("  field x datetime = name\n"), "t.map:13:22: field x is datetime but its rule gives text\n"},
        {Rules("  field x binary = id\n"), "t.map:13:20: field x is binary but its rule gives integer\n"},
        {ManyFields(true, 4097), "t.map:4101:3: too many fields (a card holds at most 4096)\n"},
        {ManyFields(false, 4097), "t.map:4109:3: too many fields (a card holds at most 4096)\n"},
        {ManyFields(true, 4096), ""},
        {Input("csv", "") + "output Out\n  adapter FILE \"o\"\n  format csv\n  from I\n  field x = name\n",
         "t.map:9:13: card I declares no fields and reads no header line: refer to its fields by position ($1, $2, "
         "...)\n"},
        {Rules("  field x datetime = day\n  field y binary = name\n  field z text = day\n"
               "  field w decimal(9,2) = id\n  field v integer = null\n"),
         ""},
    });
}

// A field's column by the header's text or number: only where a header is read;
// an output's column is the name it writes.
TEST(CompilerErrors, ColumnsOfTheHeader) {
    // What has to be unique or well formed is the written name, not the field's name: with XML the
    // field 'a b' is accepted because its column is 'ab'. JSON refuses the key 'a' twice but takes
    // 'A' beside it, so keys differ by case; csv accepts the same header text twice. On an input
    // the column may be a text, a number or even an empty text.
    ExpectAll({
        {Input("csv", "  field a column \"A a\"\n"),
         "t.map:5:18: 'column' picks a column of the header line, and card I reads none: add 'header' to its "
         "format, or declare its fields in the order of the record\n"},
        {Input("fixed", "  field a width 2 column 1\n"),
         "t.map:5:26: 'column' picks a column of the header line, and card I reads none: add 'header' to its "
         "format, or declare its fields in the order of the record\n"},
        {Input("csv header", "  field a column \"A a\"\n  field b integer column 7\n  field `c d` column \"\"\n"
                             "  field \"Zoë $\" column \"a\"\n"),
         ""},
        {Rules("  field x column 2 = id\n"),
         "t.map:13:18: an output field's column is the name it writes, in double quotes: 'field x column \"...\" = ...'\n"},
        {Output("xml", "  from In\n  field x column \"a b\" = id\n  field `a b` column \"ab\" = id\n"),
         "t.map:13:18: 'a b' is not an XML element name\n"},
        {Output("json", "  from In\n  field a = id\n  field b column \"a\" = id\n  field c column \"A\" = id\n"),
         "t.map:14:18: field b writes the key 'a', as the field at 13:9 does\n"},
        {Output("csv header", "  from In\n  field a = id\n  field b column \"a\" = id\n"), ""},
        // Rules name the field, never its column.
        {Input("csv header", "  field state column \"Origin State\"\n") +
             "output Out\n  adapter FILE \"o\"\n  format csv\n  from I\n  field x = `Origin State`\n",
         "t.map:10:13: unknown field 'Origin State' in card I\n"},
    });
}

// Keys of input cards and the two functions that use them. An argument at fault is reported at the
// argument, as 19:20 for the card's name or 19:23 for the key value. A wrong field after the dot
// is reported at the start of the lookup, 19:13.
TEST(CompilerErrors, Keys) {
    // How strict a row is depends on what the card declares. K and L have known fields, so $3 of K
    // and $2 of L are refused, while $3 and 'code' of H pass because its columns come from the
    // header. For the same reason 'key id' fails on a csv card with neither fields nor a header,
    // and H may use 'key code' without declaring it.
    ExpectAll({
        {Input("csv", "  field id\n  key id, id\n"), "t.map:6:11: field id is named twice in the key\n"},
        {Input("csv", "  field id\n  key idd\n"), "t.map:6:7: unknown field 'idd' in card I; did you mean 'id'?\n"},
        {Input("csv", "  key id\n"),
         "t.map:5:7: card I declares no fields and reads no header line: declare the key's field ('field id')\n"},
        {Input("csv header", "  key id on duplicate frist\n"),
         "t.map:5:23: unknown duplicate-key rule 'frist'; did you mean 'first'?\n"},
        {Keyed("  field x = exists(K)\n"), "t.map:19:13: exists takes a card and its key, e.g. exists(Customers, customer_id)\n"},
        {Keyed("  field x = lookup(K).rate\n"),
         "t.map:19:13: lookup takes a card and its key, e.g. lookup(Customers, customer_id).rate\n"},
        {Keyed("  field x = exists(1, 2)\n"), "t.map:19:20: the first argument of exists is a card's name\n"},
        {Keyed("  field x = exists(Out, 2)\n"), "t.map:19:20: card Out is an output; exists reads input cards\n"},
        {Keyed("  field x = exists(Kk, 2)\n"), "t.map:19:20: unknown card 'Kk'; did you mean 'K'?\n"},
        {Keyed("  field x = exists(K, nope)\n"), "t.map:19:23: unknown field 'nope' in card In\n"},
        {Keyed("  field x = lookup(K, name).$3\n"), "t.map:19:13: card K has 2 fields; there is no $3\n"},
        {Keyed("  field x = lookup(K, name).rat\n"),
         "t.map:19:13: unknown field 'rat' in card K; did you mean 'rate'?\n"},
        {Keyed("  field x = lookup(K, unhex(name)).rate\n"), "t.map:19:23: key field code of card K is text, not binary\n"},
        {Keyed("  field x = K\n"), "t.map:19:13: 'K' is a card; name one of its fields, e.g. lookup(K, <key>).<field>\n"},
        {Keyed("  field x = K.rate\n"),
         "t.map:19:13: card K is not the source of output Out; use lookup(K, <key>).rate\n"},
        {Lookups("  field x = exists(K, name)\n"), "t.map:27:13: the key of card K has 2 fields; exists gives 1\n"},
        {Lookups("  field x = lookup(L, name).$2\n"), "t.map:27:13: card L has 1 field; there is no $2\n"},
        {Lookups("  field x = lookup(H, id).$3 & lookup(H, id).code & lookup(L, name).line & lookup(K, name, 1).$2\n"),
         ""},
        // A text key matches the text of any value.
        {Keyed("  field x = lookup(K, id).rate\n  field y = exists(K, day)\n"), ""},
    });
}

// An output needs a source before its rules mean anything. The missing source is reported at the
// first rule, 12:3, when there is one; the card C in the Cards test has none and gets the message
// at its own line. A grouped output also needs field rules, and that error stands at the word
// 'group'.
TEST(CompilerErrors, Sources) {
    ExpectAll({
        {Output("csv", "  rejects of Out\n"), "t.map:12:14: card Out is an output; rejects of names an input card\n"},
        {Output("csv", "  where id > 1\n"),
         "t.map:12:3: output card Out has no source: add 'from <input card>' or 'rejects of <input card>'\n"},
        {Output("csv", "  field x = id\n"),
         "t.map:12:3: output card Out has no source: add 'from <input card>' or 'rejects of <input card>'\n"},
        // A card whose statement did not parse is not also told it lacks a source.
        {Output("csv", "  field x = (\n"), "t.map:13:1: expected an expression, found end of line\n"},
        {Output("fixed", "  from In\n"), "t.map:11:3: output Out of format fixed needs fields with widths\n"},
        {Output("csv", "  from In group by name\n"),
         "t.map:12:11: output Out groups its records: it needs field rules such as 'field n = count()'\n"},
        {Output("csv", "  rejects of In group by card\n"),
         "t.map:12:17: output Out groups its records: it needs field rules such as 'field n = count()'\n"},
        {Output("fixed", "  rejects of In\n"),
         "t.map:11:3: a fixed-width rejects card declares its fields, e.g. 'field reason text width 60 = reason'\n"},
    });
}

// Operators are type-checked when the map is compiled, before any record is read. An operator's
// error is placed at the start of its left operand, so '1 / name' gives 13:13 and not the column
// of 'name'. An unknown name gives its own message and no second one about the type of the
// expression around it.
TEST(CompilerErrors, Expressions) {
    // Both number rows hold 39 digits, one more than a decimal can keep; in the second, 37 stand
    // before the point and 2 after it. The items of an 'in' list are checked one by one, so one
    // rule can give two lines (13:23 and 13:28). The message with two question marks is split into
    // two literals because '?' '?' and an apostrophe in a row form a trigraph, which older C++
    // modes replace by '^'.
    ExpectAll({
        {Rules("  field x = 123456789012345678901234567890123456789\n"),
         "t.map:13:13: number 123456789012345678901234567890123456789 is too large\n"},
        {Rules("  field x = 1234567890123456789012345678901234567.25\n"),
         "t.map:13:13: number 1234567890123456789012345678901234567.25 does not fit a decimal (more than 38 significant digits)\n"},
        {Rules("  field x = -name\n"), "t.map:13:13: '-' needs a number, not text\n"},
        {Rules("  field x = not id\n"), "t.map:13:13: 'not' needs a condition (true or false), not integer\n"},
        {Rules("  field x = day + day\n"),
         "t.map:13:13: '+' on dates takes a date and a number of days (date + date)\n"},
        {Rules("  field x = name - day\n"),
         "t.map:13:13: '-' on dates takes a date and a number of days (text - date)\n"},
        {Rules("  field x = name * 2\n"), "t.map:13:13: '*' needs numbers, not text and integer\n"},
        {Rules("  field x = 1 / name\n"), "t.map:13:13: '/' needs numbers, not integer and text\n"},
        {Rules("  field x = id % day\n"), "t.map:13:13: '%' needs numbers, not integer and date\n"},
        {Rules("  field x = id and true\n"), "t.map:13:13: 'and' joins conditions (true or false), not integer\n"},
        {Rules("  field x = true or name\n"), "t.map:13:13: 'or' joins conditions (true or false), not text\n"},
        {Rules("  field x = id ?? name\n"),
         "t.map:13:13: '?" "?' gives integer or text: both sides need the same type\n"},
        {Rules("  field x = id in (1, \"a\", day)\n"),
         "t.map:13:23: cannot compare integer with text\nt.map:13:28: cannot compare integer with date\n"},
        {Rules("  field x = id in (nope)\n"), "t.map:13:20: unknown field 'nope' in card In\n"},
        {Rules("  field x = nope in (1)\n"), "t.map:13:13: unknown field 'nope' in card In\n"},
        {Rules("  field x = nope is null\n"), "t.map:13:13: unknown field 'nope' in card In\n"},
        {Rules("  field x = name.first\n"), "t.map:13:13: field name has no parts; '.' follows a card name or a lookup\n"},
        {Rules("  field x = Out.id\n"), "t.map:13:13: card Out is an output; rules read input cards\n"},
        {Rules("  field x = In.nope\n"), "t.map:13:13: unknown field 'nope' in card In\n"},
        {Rules("  field x = In.$7\n"), "t.map:13:13: card In has 4 fields; there is no $7\n"},
        {Rules("  field x = upper(name).x\n"),
         "t.map:13:13: '.' follows a card name or a lookup, e.g. Orders.amount or lookup(Customers, id).name\n"},
        {Rules("  field x = \"a\".b\n"),
         "t.map:13:13: '.' follows a card name or a lookup, e.g. Orders.amount or lookup(Customers, id).name\n"},
        {Rules("  where null\n  field x = sum(null)\n"), ""},
        {Rules("  field x = lookup()\n"),
         "t.map:13:13: lookup(...) gives a record: name one of its fields, e.g. lookup(Customers, <key>).<field>\n"},
        {Rules("  field x = lookup(1, 2)\n"),
         "t.map:13:13: lookup(...) gives a record: name one of its fields, e.g. lookup(Customers, <key>).<field>\n"},
        {Rules("  field x = zzzzzz(1)\n"), "t.map:13:13: unknown function 'zzzzzz'\n"},
        {Rules("  field x = upper(nope)\n"), "t.map:13:19: unknown field 'nope' in card In\n"},
        {Rules("  field x = left(name, 1, 2)\n"),
         "t.map:13:13: left expects 2 arguments (left(text, count) -> text), got 3\n"},
        {Rules("  field x = if nope then 1 else 2\n"), "t.map:13:16: unknown field 'nope' in card In\n"},
        {Input("lines", "") + "output Out\n  adapter FILE \"o\"\n  format lines\n  from I\n  field x = $2\n",
         "t.map:9:13: card I has 1 field; there is no $2\n"},
    });
}

// Where aggregates may stand and what a grouped output may read. The clause matters as much as the
// function: 'order by sum(id)' is refused in a plain output, while 'order by sum(amount) desc' is
// accepted in one with 'group by'. An aggregate in a header is refused.
TEST(CompilerErrors, AggregatesAndGrouping) {
    // A rule matches a group key when it is the same expression, not when it gives the same value:
    // with the key 'id + 1', the rule 'id + 1' passes and 'id + 1.0' does not. The error is placed
    // at the field inside the rule, so 'lower(name)' gives 14:19. Without 'group by', a single
    // count() already makes the output aggregated, and the plain fields beside it get a message of
    // their own.
    ExpectAll({
        {Rules("  field x = count(1, 2)\n"), "t.map:13:13: count() takes no argument or one, not 2\n"},
        {Rules("  field x = sum()\n"), "t.map:13:13: sum() takes one argument, not 0\n"},
        {Rules("  field x = max(1, 2)\n"), "t.map:13:13: max() takes one argument, not 2\n"},
        {Rules("  field x = min(id > 1)\n"), "t.map:13:17: min() compares values; boolean values have no order\n"},
        {Rules("  field x = max(unhex(name))\n"), "t.map:13:17: max() compares values; binary values have no order\n"},
        {Rules("  field x = average(name)\n"), "t.map:13:21: average() adds numbers, not text\n"},
        {Rules("  field x = sum(nope)\n"), "t.map:13:17: unknown field 'nope' in card In\n"},
        {Rules("  group by count()\n  field n = 1\n"), "t.map:13:12: aggregate count() cannot stand in group by\n"},
        {Rules("  order by sum(id)\n"), "t.map:13:12: aggregate sum() cannot stand in order by\n"},
        {Rules("  header \"n \" & count()\n"), "t.map:13:17: aggregate count() cannot stand in a header\n"},
        {Rules("  field x = max(min(id))\n"), "t.map:13:17: aggregates do not nest (min() inside another aggregate)\n"},
        {Rules("  group by unhex(name)\n  field n = count()\n"), "t.map:13:12: binary values cannot be group keys\n"},
        {Rules("  order by unhex(name)\n"), "t.map:13:12: binary values cannot be order keys\n"},
        // A grouped output reads the source through the group keys, the same
        // expressions written again, or aggregates.
        {Rules("  group by upper(name), id + 1, day\n  field g = upper(name)\n  field h = id + 1\n"
               "  field n = count()\n  order by sum(amount) desc, upper(name), day\n"),
         ""},
        {Rules("  group by id + 1\n  field h = id + 2\n"),
         "t.map:14:13: field id must stand inside an aggregate or be a group key\n"},
        {Rules("  group by id + 1\n  field h = id + 1.0\n"),
         "t.map:14:13: field id must stand inside an aggregate or be a group key\n"},
        {Rules("  group by id > 1\n  field h = id >= 1\n"),
         "t.map:14:13: field id must stand inside an aggregate or be a group key\n"},
        {Rules("  group by name is null\n  field h = name is not null\n"),
         "t.map:14:13: field name must stand inside an aggregate or be a group key\n"},
        {Rules("  group by upper(name)\n  field h = lower(name)\n"),
         "t.map:14:19: field name must stand inside an aggregate or be a group key\n"},
        {Rules("  group by id + 1\n  field h = amount + 1\n"),
         "t.map:14:13: field amount must stand inside an aggregate or be a group key\n"},
        {Rules("  group by if id > 1 then 1 else 2\n  field h = if id > 1 then 1 else 3\n"),
         "t.map:14:16: field id must stand inside an aggregate or be a group key\n"},
        {Rules("  group by left(name, 1)\n  field h = left(name, 2)\n"),
         "t.map:14:18: field name must stand inside an aggregate or be a group key\n"},
        {Rules("  group by id in (1, 2)\n  field h = id in (1)\n"),
         "t.map:14:13: field id must stand inside an aggregate or be a group key\n"},
        {Lookups("  group by exists(H, name)\n  field h = exists(L, name)\n"),
         "t.map:28:23: field name must stand inside an aggregate or be a group key\n"},
        // A field rule that does not compile is not also checked for grouping.
        {Rules("  group by name\n  field x = nope\n  order by nope\n"),
         "t.map:14:13: unknown field 'nope' in card In\nt.map:15:12: unknown field 'nope' in card In\n"},
        {Rules("  group by name\n  field n = count()\n  order by id\n"),
         "t.map:15:12: field id must stand inside an aggregate or be a group key\n"},
        {WithInput("output Bad\n  adapter FILE \"b\"\n  format csv\n  rejects of In group by card\n"
                   "  field c = card\n  field n = count()\n  field r = reason\n"),
         "t.map:15:13: field reason must stand inside an aggregate or be a group key\n"},
        {WithInput("input H\n  adapter FILE \"h\"\n  format csv header\n"
                   "output Out\n  adapter FILE \"o\"\n  format csv\n  from H\n  field n = count()\n  field x = $3\n"
                   "  field y = foo\n"),
         "t.map:17:13: field $3 is read outside an aggregate; aggregate it (e.g. sum($3)) or add 'group by $3'\n"
         "t.map:18:13: field foo is read outside an aggregate; aggregate it (e.g. sum(foo)) or add 'group by foo'\n"},
    });
}

// The names users bring from SQL and spreadsheets point to the function meant.
TEST(CompilerErrors, UnknownFunctionsFromOtherLanguagesPointToTheOneMeant) {
    struct Alias {
        const char* call;
        // The part of the message after the semicolon. It is kept whole because not every hint
        // names a function: iif and mod point to syntax of the map language.
        const char* help;
    };
    // The hint can depend on the number of arguments: isnull with two points to coalesce, with one
    // to is_null. SUM, Upper and COUNT are here because function names are matched with their
    // case, so a known name in other letters is an unknown function too.
    const Alias aliases[] = {
        {"avg(id)", "did you mean 'average'?"},     {"AVG(id)", "did you mean 'average'?"},
        {"len(name)", "did you mean 'length'?"},    {"LEN(name)", "did you mean 'length'?"},
        {"substr(name, 1, 2)", "did you mean 'substring'?"},
        {"lcase(name)", "did you mean 'lower'?"},   {"ifnull(name, \"x\")", "did you mean 'coalesce'?"},
        {"nvl(name, \"x\")", "did you mean 'coalesce'?"},
        {"isnull(name, \"x\")", "did you mean 'coalesce'?"}, {"isnull(name)", "did you mean 'is_null'?"},
        {"strftime(day, \"YYYY\")", "did you mean 'format'?"},  {"to_date(name)", "did you mean 'date'?"},
        {"datediff(day, day)", "did you mean 'days_between'?"}, {"ceil(id)", "did you mean 'ceiling'?"},
        {"instr(name, \"a\")", "did you mean 'find'?"},       {"SUM(id)", "did you mean 'sum'?"},
        {"Upper(name)", "did you mean 'upper'?"},               {"COUNT()", "did you mean 'count'?"},
        {"iif(id > 1, 1, 2)", "write 'if <condition> then <value> else <value>'"},
        {"mod(id, 2)", "write 'a % b'"},
    };
    for (const Alias& a : aliases) {
        // Takes the first n characters of the call, n being the position of the parenthesis: for
        // 'avg(id)' that is 3, which gives 'avg'. Every call in the table must therefore contain
        // '('; without it find returns npos, which is no valid length.
        std::string name(a.call, std::string(a.call).find('('));
        LoadedMap loaded;
        // The std::string around the first literal is needed, as two C strings cannot be joined
        // with '+'. The message keeps the name as the user wrote it, in the user's case.
        EXPECT_EQ(Compile(Rules(std::string("  field x = ") + a.call + "\n"), loaded),
                  "t.map:13:13: unknown function '" + name + "'; " + a.help + "\n");
    }
}

// After a statement of a card did not parse, the card keeps what it declares:
// its fields and their types, so the rules that read them are checked as
// written; only a statement that may have declared a field lets unknown
// names pass.
TEST(CompilerErrors, AStatementThatDidNotParseLeavesTheRestTrue) {
    // The faulty statements go in front of the sound field declarations, so the test shows that
    // these survive. 'amount > 100' and 'amount * 2' would give type errors if amount lost its
    // decimal type, and the misspelt 'stauts' shows whether unknown names are still reported.
    auto withOrders = [](const std::string& statements) {
        return "map m\ninput Orders\n  adapter FILE \"o.csv\"\n" + statements +
               "  field id integer\n  field amount decimal(10,2)\n  field status text\n"
               "output Out\n  adapter FILE \"out.csv\"\n  format csv header\n"
               "  from Orders where amount > 100\n  field big = amount * 2\n  field st = stauts\n";
    };
    // Rows differ in whether the 'stauts' message is expected. It must come when the broken
    // statement could not have declared a field, as with 'formt' or 'adaptr'. It must stay away
    // after 'feild stauts text' or a field with an unknown type, because the name may be the one
    // that was lost, and a second message would only repeat the first error.
    ExpectAll({
        // The card says once that it has no format; amount stays a decimal, stauts stays unknown.
        {withOrders("  formt csv header\n"),
         "t.map:2:1: card Orders has no format; add one, e.g. 'format csv header'\n"
         "t.map:4:3: unknown statement 'formt'; did you mean 'format'?\n"
         "t.map:13:14: unknown field 'stauts' in card Orders; did you mean 'status'?\n"},
        // A format that failed to parse is reported once, where it stands.
        {withOrders("  format \"csv\"\n"),
         "t.map:4:10: expected a format (csv, delimited, fixed, lines, whole, json or xml), found text \"csv\"\n"
         "t.map:13:14: unknown field 'stauts' in card Orders; did you mean 'status'?\n"},
        // A format with a faulty option: the same.
        {withOrders("  format csv header sepratr \";\"\n"),
         "t.map:4:21: unknown format option 'sepratr'; did you mean 'separator'?\n"
         "t.map:13:14: unknown field 'stauts' in card Orders; did you mean 'status'?\n"},
        // An output without a format: its rules are still checked, and nothing of its layout is guessed.
        {WithInput("output Out\n  adapter FILE \"o\"\n  formt fixed\n  from In\n  field a width 3 = id\n"
                   "  field b width 2 = nmae\n  field c width 2 = id + \"x\"\n"),
         "t.map:9:1: card Out has no format; add one, e.g. 'format csv header'\n"
         "t.map:11:3: unknown statement 'formt'; did you mean 'format'?\n"
         "t.map:14:21: unknown field 'nmae' in card In; did you mean 'name'?\n"
         "t.map:15:21: '+' needs numbers, not integer and text\n"},
        {withOrders("  format csv header\n  adaptr FILE \"x\"\n"),
         "t.map:5:3: unknown statement 'adaptr'; did you mean 'adapter'?\n"
         "t.map:14:14: unknown field 'stauts' in card Orders; did you mean 'status'?\n"},
        // A lost field declaration: names the card does not declare pass, the declared ones keep their types.
        {withOrders("  format csv header\n  feild stauts text\n"),
         "t.map:5:3: unknown statement 'feild'; did you mean 'field'?\n"},
        {withOrders("  format csv header\n  field stauts txt\n  field note text\n") +
             "  field n = note + 1\n",
         "t.map:5:16: unknown field type 'txt'; did you mean 'text'?\n"
         "t.map:16:13: '+' needs numbers, not text and integer\n"},
    });
}

// The compiler takes these names for aggregates wherever they stand.
TEST(CompilerErrors, NoFunctionHasAnAggregatesName) {
    // A function registered under one of these names could not be called from a map, as the
    // aggregate would be taken in its place. The list is written out by hand, so a new aggregate
    // has to be added here as well.
    for (const char* name : {"count", "sum", "min", "max", "average"}) EXPECT_EQ(findFunction(name), nullptr) << name;
}

// Lines around the records, and the record a rejects card reads. A trailer may use aggregates, as
// the accepted 'trailer "rejects: " & count()' shows, but neither line may read the fields of one
// record. Only the trailer's message suggests an aggregate, because a header cannot hold one.
TEST(CompilerErrors, HeadersTrailersAndRejects) {
    const std::string bad = "output Bad\n  adapter FILE \"b\"\n  format csv\n  rejects of In\n";  // lines 9-12
    // A reject has its own five fields in the order card, record, field, reason, data, so $4 is
    // the reason and $6 is past the end. 'In.reason' is refused even though the rejects come from
    // In: the names belong to the reject, not to the card. The accepted row also adds 1 to $2,
    // which works because the record's number is numeric.
    ExpectAll({
        {Output("json", "  from In\n  header \"h\"\n"), "t.map:13:3: a json document has no header or trailer lines\n"},
        {Output("xml", "  from In\n  trailer \"t\"\n"), "t.map:13:3: an xml document has no header or trailer lines\n"},
        {Rules("  header unhex(\"00\")\n"), "t.map:13:10: a header or trailer line is text, not binary\n"},
        {Rules("  header $1\n"), "t.map:13:10: a header cannot read the fields of a record ('$1')\n"},
        {Rules("  header In.id\n"), "t.map:13:10: a header cannot read the fields of a record ('id')\n"},
        {Rules("  trailer In.$2\n"),
         "t.map:13:11: a trailer cannot read the fields of a record ('$2'); use an aggregate such as sum($2)\n"},
        {WithInput(bad + "  field x = reasn\n"),
         "t.map:13:13: unknown field 'reasn' of a reject record; did you mean 'reason'? (a reject has card, record, "
         "field, reason and data)\n"},
        {WithInput(bad + "  field x = $6\n"),
         "t.map:13:13: a reject record has 5 fields (card, record, field, reason, data), not $6\n"},
        {WithInput(bad + "  header reason\n"), "t.map:13:10: a header cannot read the fields of a record ('reason')\n"},
        {WithInput(bad + "  header $4\n"), "t.map:13:10: a header cannot read the fields of a record ('$4')\n"},
        {WithInput(bad + "  field x = In.reason\n"),
         "t.map:13:13: output Bad holds the rejects of In: name the reject's fields (card, record, field, reason, "
         "data) without the card\n"},
        {WithInput(bad + "  field c = $1 & $4\n  field x = $2 + 1\n  field y = reason & record\n  trailer \"rejects: \" & count()\n"), ""},
    });
}

// The programs of maps that use the defaults and inferred layouts.
TEST(CompilerErrors, DefaultsOfLayoutsAndTypes) {
    LoadedMap loaded;
    // Fatal on a mismatch, because the program is null after an error and is dereferenced right
    // after this. The maps leave out patterns, XML names and rules on purpose of showing what the
    // compiler fills in, so giving them here would empty the checks below.
    ASSERT_EQ(Compile("map m\n"
                      "input T\n  adapter FILE \"t\"\n  format csv\n  field at time\n  field stamp datetime\n"
                      "input W\n  adapter FILE \"w\"\n  format whole\n"
                      "input D\n  adapter FILE \"d\"\n  format delimited separator \"|\" header\n"
                      "input F\n  adapter FILE \"f\"\n  format fixed length 6\n  field a width 2\n  field b width 4\n"
                      "output X\n  adapter FILE \"x\"\n  format xml\n  from T\n  field at = at\n"
                      "  field b = unhex(\"CAFE\")\n"
                      "output L\n  adapter FILE \"l\"\n  format lines\n  rejects of W\n"
                      "output J\n  adapter FILE \"j\"\n  format json\n  rejects of D\n"
                      "output Fx\n  adapter FILE \"fx\"\n  format fixed\n  from F\n",
                      loaded),
              "");
    // Cards are numbered in the order of the file, inputs and outputs together: T is 0, W 1, D 2,
    // F 3, X 4, L 5, J 6 and Fx 7. A card inserted above shifts the indexes used from here on. The
    // references stay valid as long as 'loaded' lives.
    const Program& p = *loaded.program;
    const CardProgram& t = p.cards[0];
    EXPECT_EQ(t.fieldTypes, (std::vector<ValueType>{ValueType::Time, ValueType::DateTime}));
    // Neither field has a pattern in the map, so these are the defaults for its type. In the
    // second, the quotes around T mark it as literal text and not as a pattern letter.
    EXPECT_EQ(t.layout.fields[0].format, "hh:mm:ss");
    EXPECT_EQ(t.layout.fields[1].format, "YYYY-MM-DD'T'hh:mm:ss");
    // W declares nothing, and its format gives it one field. The size check is fatal because the
    // next line reads element 0.
    ASSERT_EQ(p.cards[1].layout.fields.size(), 1u);
    EXPECT_EQ(p.cards[1].layout.fields[0].name, "data");
    // D has no declared fields but does have the 'header' option, so its field names are left to
    // the header line of the data.
    EXPECT_TRUE(p.cards[2].fieldsFromHeader);
    const CardProgram& x = p.cards[4];
    // The format of X names neither element, so both get their default; 'root' and 'record' would
    // replace them.
    EXPECT_EQ(x.layout.rootName, "records");
    EXPECT_EQ(x.layout.recordName, "record");
    // The output field has no type of its own: it takes Time from the source field 'at', and with
    // it the default pattern for a time.
    EXPECT_EQ(x.layout.fields[0].format, "hh:mm:ss");
    // The type follows from the rule as well: unhex gives binary, although the argument is a text.
    EXPECT_EQ(x.layout.fields[1].type, FieldType::Binary);
    // A rejects card of lines writes the reason only; a document all five.
    ASSERT_EQ(p.cards[5].outputs.size(), 1u);
    // The map has no field rule in L; the compiler supplies this one, since a card of lines can
    // write a single field per record.
    EXPECT_EQ(p.cards[5].outputs[0].name, "reason");
    ASSERT_EQ(p.cards[6].outputs.size(), 5u);
    // An output refers to its rule by index into the program's list, which is shared by the cards;
    // the cast turns that index into the vector's index type. The text reads as if the user had
    // written the rule, although J holds no such line.
    EXPECT_EQ(p.rules[static_cast<size_t>(p.cards[6].outputs[4].rule)].text, "field data = data");
    // A fixed pass-through of a fixed card keeps the source's columns.
    const CardProgram& fx = p.cards[7];
    // Fx has a source but no field rules, so its records are passed on as they are and its layout
    // has to come from F.
    EXPECT_TRUE(fx.passThrough);
    ASSERT_EQ(fx.layout.fields.size(), 2u);
    // The start is an offset counted from 0: field a takes bytes 0 and 1, so b begins at 2. With
    // its width of 4 it ends exactly at the record length 6 of F.
    EXPECT_EQ(fx.layout.fields[1].start, 2u);
    EXPECT_EQ(fx.layout.fields[1].width, 4u);
}

// Group and order keys keep their clause in their text, for the trace and
// the debugger.
TEST(CompilerErrors, RuleTextsNameTheirClause) {
    LoadedMap loaded;
    // The order key 'upper(name)' is allowed in this grouped output because it reads nothing but
    // the group key 'name'. The check is fatal, since the program read below is null after an
    // error.
    ASSERT_EQ(Compile(Rules("  group by name\n  field n = count()\n  field g = name\n  order by upper(name) desc\n"), loaded),
              "");
    const Program& p = *loaded.program;
    std::vector<std::string> texts;
    for (const Rule& r : p.rules) texts.push_back(r.text);
    // The rules stand in the order of the file, and the input card adds none. Comparing the whole
    // list also shows that there are exactly four, which is what makes index 3 below the order
    // key. 'desc' is part of the text, so the direction can be seen in it.
    EXPECT_EQ(texts, (std::vector<std::string>{"group by name", "field n = count()", "field g = name",
                                               "order by upper(name) desc"}));
    // The text alone does not prove how the rule is used, so its kind is checked too.
    EXPECT_EQ(p.rules[3].kind, RuleKind::OrderKey);
    // Card 1 is Out, after the input In. Its fields are n = count() and g = name; the order key
    // 'upper(name)' is neither of them, and so it carries -1 in place of a field's index.
    EXPECT_EQ(p.cards[1].orderBy[0].outputField, -1);
}

}  // namespace
