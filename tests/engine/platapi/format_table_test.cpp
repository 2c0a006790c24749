// The table of formats: every format a declaration names is one row with
// its reader and writer; the writers' batch, mark and rewind.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platapi/io/format.h"

using namespace zelengine;

namespace {

// Checks that the table of formats, the shape of a layout and the writers agree. Layouts come
// either from Declared, which looks a format up, applies its options and lets the format finish
// the layout, or by hand from the three kinds that describe a shape; FormatOf must lead both to
// the same row. The writer test then sets fields on a declared layout, makes its writer, and
// follows the byte buffer and record count through a failed batch, a rewind and a second batch.
FieldDecl field(const char* name, size_t start = 0, size_t width = 0) {
    FieldDecl f;
    f.name = name;
    f.start = start;
    f.width = width;
    return f;
}

// A layout of `format` with the given options, as the compiler makes it.
Layout Declared(const char* format, const std::vector<FormatOptionGiven>& given = {}) {
    const FormatDef* def = FindFormat(format);
    // The check cannot be fatal, because gtest's ASSERT macros need a void function; an unknown
    // format fails the test and returns an empty layout.
    EXPECT_NE(def, nullptr) << format;
    Layout l;
    if (!def) return l;
    l.format = def;
    FormatChoices choices;
    choices.maxNameBytes = 128;
    for (size_t i = 0; i < given.size(); ++i) {
        const FormatOptionDef* o = def->Option(given[i].name);
        EXPECT_NE(o, nullptr) << format << " " << given[i].name;
        std::string error;
        if (o) {
            EXPECT_TRUE(ApplyFormatOption(*o, given[i], static_cast<int>(i), l, choices, error)) << error;
        }
    }
    std::vector<FormatFault> faults;
    // finish has to come after the last option, since it works on the choices and the layout that
    // the options have filled in.
    def->finish(given, choices, l, faults);
    // gtest evaluates the streamed message on failure alone, so faults[0] is not read when the
    // vector is empty.
    EXPECT_TRUE(faults.empty()) << format << ": " << faults[0].message;
    return l;
}

FormatOptionGiven Text(const char* name, const char* text) {
    FormatOptionGiven g;
    g.name = name;
    g.hasValue = g.isText = true;
    g.text = text;
    return g;
}

}  // namespace

TEST(FormatTable, EveryFormatIsOneRowFoundByItsName) {
    std::set<std::string> names, readable;
    for (const FormatDef* f : Formats()) {
        // insert reports false for a name already in the set, so a second row of one name fails
        // here; the set comparison below could not show it.
        EXPECT_TRUE(names.insert(f->name).second) << "twice: " << f->name;
        EXPECT_EQ(FindFormat(f->name), f);
        EXPECT_NE(f->finish, nullptr) << f->name;
        EXPECT_NE(f->validate, nullptr) << f->name;
        EXPECT_NE(f->makeWriter, nullptr) << f->name;
        if (f->Reads()) readable.insert(f->name);
        for (const FormatOptionDef* o : f->options) EXPECT_EQ(f->Option(o->name), o);
        // A format of one field per record is no document.
        EXPECT_FALSE(f->singleField && f->document) << f->name;
    }
    EXPECT_EQ(names, (std::set<std::string>{"csv", "delimited", "fixed", "lines", "whole", "json", "jsonl", "xml"}));
    EXPECT_EQ(readable, (std::set<std::string>{"csv", "delimited", "fixed", "lines", "whole", "json", "jsonl", "xml"}));
    EXPECT_EQ(FindFormat("CSV"), nullptr);
    // quote and quotes are both options of some format while quoting is none, so a shared prefix
    // is not enough for a match.
    EXPECT_TRUE(AnyFormatTakes("quote"));
    EXPECT_TRUE(AnyFormatTakes("quotes"));
    EXPECT_FALSE(AnyFormatTakes("quoting"));
}

TEST(FormatTable, ALayoutMadeByHandFindsTheFormatItDescribes) {
    struct Case {
        const char* format;
        Layout layout;
    };
    auto make = [](RecordKind record, FieldSplit split, DocumentKind document) {
        Layout l;
        l.record = record;
        l.split = split;
        l.document = document;
        return l;
    };
    const Case cases[] = {
        {"csv", make(RecordKind::Lines, FieldSplit::Csv, DocumentKind::Records)},
        {"delimited", make(RecordKind::Delimited, FieldSplit::Separator, DocumentKind::Records)},
        {"fixed", make(RecordKind::FixedLength, FieldSplit::FixedWidth, DocumentKind::Records)},
        {"lines", make(RecordKind::Lines, FieldSplit::None, DocumentKind::Records)},
        {"whole", make(RecordKind::Whole, FieldSplit::None, DocumentKind::Records)},
        {"json", make(RecordKind::Lines, FieldSplit::None, DocumentKind::Json)},
        {"xml", make(RecordKind::Lines, FieldSplit::None, DocumentKind::Xml)},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(FormatOf(c.layout).name, c.format);
        // A declared layout names its format, and it is the one its shape describes.
        Layout declared = Declared(c.format, std::string(c.format) == "delimited"
                                                 ? std::vector<FormatOptionGiven>{Text("separator", "|")}
                                                 : std::vector<FormatOptionGiven>{});
        EXPECT_STREQ(FormatOf(declared).name, c.format);
        // Clearing the pointer in a copy makes FormatOf work from the shape that finish left
        // behind. A format whose finish set other kinds than its row above would be caught here.
        Layout inferred = declared;
        inferred.format = nullptr;
        EXPECT_STREQ(FormatOf(inferred).name, c.format);
    }
}

// A batch stops at the record that cannot be written: those before it are
// written whole, it leaves nothing behind, and a rewind to a mark undoes the
// rest. Each format refuses its own kind of value.
TEST(FormatWriter, ABatchStopsAtARefusedRecordAndARewindUndoesIt) {
    struct Case {
        const char* format;
        std::vector<FormatOptionGiven> options;
        std::vector<FieldDecl> fields;
        Value bad;
        std::string written;  // the two good records, after Begin()
        std::string message;
    };
    // The string is named so that the view in the json row points at live bytes for the whole
    // loop.
    const std::string invalid("\xff", 1);
    const Case cases[] = {
        {"delimited", {Text("separator", "|")}, {field("a"), field("b")}, Value::view("x|y"), "1|one\n2|two\n",
         "record 3: field 'b': the value holds the field separator, which this format cannot quote"},
        {"fixed", {}, {field("a", 0, 2), field("b", 2, 3)}, Value::view("four"), " 1one\n 2two\n",
         "record 3: field 'b': 4 characters do not fit its width of 3"},
        {"json", {}, {field("a"), field("b")}, Value::view(invalid), "\n{\"a\":1,\"b\":\"one\"},\n{\"a\":2,\"b\":\"two\"}",
         "record 3: field 'b': the text is not valid UTF-8 (byte 1)"},
        {"xml", {}, {field("a"), field("b")}, Value::view("bell\a"),
         "  <record><a>1</a><b>one</b></record>\n  <record><a>2</a><b>two</b></record>\n",
         "record 3: field 'b': the text holds a control character that XML cannot carry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Layout l = Declared(c.format, c.options);
        l.fields = c.fields;
        std::unique_ptr<FormatWriter> w = FormatOf(l).makeWriter(l);
        ASSERT_TRUE(w->Ok()) << w->Error().message;
        w->Begin();
        std::string* bytes = w->Bytes();
        ASSERT_NE(bytes, nullptr);
        // Begin may already have written bytes, such as the opening of a document, so the
        // comparisons below start from this size.
        size_t begun = bytes->size();
        WriterMark start = w->Mark();
        // Four records of two fields lie one after another. The third has the bad value in its
        // second field and the fourth is good again, so a result of 2 shows that writing stops at
        // the refusal and does not skip over it.
        const Value batch[] = {Value::integer(1), Value::view("one"), Value::integer(2), Value::view("two"),
                               Value::integer(3), c.bad,             Value::integer(4), Value::view("four")};
        EXPECT_EQ(w->WriteBatch(batch, 2, 4), 2u);
        EXPECT_EQ(w->Error().message, c.message);
        EXPECT_EQ(w->RecordsWritten(), 2u);
        // Nothing of record 3 may remain, not even its good first field: the delimited case ends
        // after 2|two and a line end, with no trace of the 3.
        EXPECT_EQ(bytes->substr(begun), c.written);
        w->Rewind(start);
        EXPECT_EQ(bytes->size(), begun);
        EXPECT_EQ(w->RecordsWritten(), 0u);
        // After the rewind the writer goes on as if nothing had been written.
        EXPECT_EQ(w->WriteBatch(batch, 2, 2), 2u);
        // Equal bytes show that the rewind also restored what the writer keeps between records: in
        // json the first record again has no comma before it.
        EXPECT_EQ(bytes->substr(begun), c.written);
    }
}
