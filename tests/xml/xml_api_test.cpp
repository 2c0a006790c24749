// The zelXml* family through the exported interface.
#include "zel.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the XML functions through opaque handles, checking returned statuses, the tree and the
// generated text. Doc and Str own a document and a string for the length of a scope; elements are
// plain pointers that belong to their document and are not released one by one. Trees come from
// Parse, which replaces whatever the document held, or are built node by node with Add and the
// zelXmlNew functions. Dump then shows the structure and Generate the written form.
struct Doc {
    Doc() { EXPECT_EQ(zelXmlCreate(&xml), 0); }
    ~Doc() { zelXmlDestroy(xml); }
    int Parse(const std::string& text, int skipSpecial = 0) {
        return zelXmlParse(xml, text.data(), static_cast<unsigned>(text.size()), skipSpecial);
    }
    ZELXML* xml = nullptr;
};

struct Str {
    Str() { EXPECT_EQ(zelStrCreate(&s), 0); }
    ~Str() { zelStrDestroy(s); }
    std::string Text() { return zelStrGetPtr(s); }
    ZELSTR* s = nullptr;
};

// Having no child is a success with a null result, not an error. Next works the same way, which is
// what ends the loop in Dump.
ZELXMLELEM* Child(ZELXMLELEM* e, bool last = false) {
    ZELXMLELEM* out = nullptr;
    EXPECT_EQ(last ? zelXmlGetLastChild(&out, e) : zelXmlGetFirstChild(&out, e), 0);
    return out;
}

ZELXMLELEM* Next(ZELXMLELEM* e) {
    ZELXMLELEM* out = nullptr;
    EXPECT_EQ(zelXmlGetNextSibling(&out, e), 0);
    return out;
}

// A compact picture of a run of siblings and their subtrees:
// type code, then [name], then ="value", then {children}; has-end 0 as "/".
std::string Dump(ZELXMLELEM* e) {
    // Siblings are walked in a loop and children by recursion, so stack use grows with the depth
    // of the tree. This suits small trees; the deep document test compares generated text instead.
    std::string s;
    for (; e; e = Next(e)) {
        if (!s.empty()) s += ' ';
        s += std::to_string(zelXmlElemType(e));
        if (*zelXmlElemName(e)) s += std::string("[") + zelXmlElemName(e) + "]";
        if (*zelXmlElemValue(e)) s += std::string("=\"") + zelXmlElemValue(e) + "\"";
        if (zelXmlElemType(e) == ZEL_XML_ELEMENT && !zelXmlElemHasEnd(e)) s += "/";
        if (ZELXMLELEM* c = Child(e)) s += "{" + Dump(c) + "}";
    }
    return s;
}

std::string Generate(ZELXML* xml, int pretty, int skipSpecial = 0, int* rc = nullptr) {
    // The generator appends to its output, so each call needs a fresh string.
    Str out;
    int status = zelXmlGenerate(xml, out.s, pretty, skipSpecial);
    if (rc)
        *rc = status;
    else
        EXPECT_EQ(status, 0);
    return out.Text();
}

ZELXMLELEM* Add(ZELXMLELEM* parent, int type, const char* name, const char* value = nullptr) {
    ZELXMLELEM* e = nullptr;
    EXPECT_EQ(zelXmlNewAsLastChild(&e, parent), 0);
    // New nodes start as elements, so the type is set for every kind. Since each node goes in
    // last, the order of Add calls is the document order; attributes have to come before text and
    // child elements.
    zelXmlSetElemType(e, type);
    EXPECT_EQ(zelXmlSetElemName(e, name), 0);
    EXPECT_EQ(zelXmlSetElemValue(e, value), 0);
    return e;
}

TEST(XmlParse, BuildsEveryKindOfNode) {
    Doc d;
    // The picture below shows the type codes: 4 declaration, 0 comment, 1 element, 3 attribute, 2
    // text. Attributes are ordinary children placed ahead of the content, and declaration and
    // comment are siblings of the top element.
    ASSERT_EQ(d.Parse("<?xml version=\"1.0\"?>\n<!-- note -->\n<a x=\"1\" y='2'>hi<b/></a>\n"), 0);
    EXPECT_EQ(Dump(zelXmlGetRoot(d.xml)),
              "4=\" version=\"1.0\"\" 0=\" note \" 1[a]{3[x]=\"1\" 3[y]=\"2\" 2=\"hi\" 1[b]/}");

    ASSERT_EQ(d.Parse("<?xml version=\"1.0\"?><!-- note --><a x=\"1\"><!-- in --></a>", 1), 0);
    EXPECT_EQ(Dump(zelXmlGetRoot(d.xml)), "1[a]{3[x]=\"1\"}");
}

TEST(XmlParse, TextKeepsTrailingBlanksAndDropsLeadingOnes) {
    Doc d;
    // Leading blanks go and trailing ones stay, so the first text is "one two  ". The blanks
    // between </b> and </a> make no node. Text after the top element is dropped if the input ends
    // there, but is an error once more markup follows, as in "<a/>text<!---->".
    ASSERT_EQ(d.Parse("<a>\n\t  one two  <b></b>  </a>  trailing"), 0);
    EXPECT_EQ(Dump(zelXmlGetRoot(d.xml)), "1[a]{2=\"one two  \" 1[b]}");
}

TEST(XmlParse, DoctypeAndSpecialNodesAfterTheRoot) {
    Doc d;
    ASSERT_EQ(d.Parse("<!DOCTYPE cfg><cfg/><!--after-->"), 0);
    EXPECT_EQ(Dump(zelXmlGetRoot(d.xml)), "5=\" cfg\" 1[cfg]/ 0=\"after\"");
}

TEST(XmlParse, FailuresGiveTheirStatus) {
    const struct {
        const char* text;
        // Input that stops inside a construct gives END_OF_BUFFER, while a wrong character gives
        // SYNTAX. A closing tag that names another element is a mismatch; one with nothing open is
        // an invalid element. Names take letters and digits but may not start with a digit.
        int status;
    } cases[] = {
        {"<a-b/>", ZEL_E_XML_SYNTAX},
        {"<a_b/>", ZEL_E_XML_SYNTAX},
        {"<a:b/>", ZEL_E_XML_SYNTAX},
        {"<a.b/>", ZEL_E_XML_SYNTAX},
        {"<1a/>", ZEL_E_XML_SYNTAX},
        {"<a x='1<2'/>", ZEL_E_XML_SYNTAX},
        {"<a x/>", ZEL_E_XML_SYNTAX},
        {"<a x=1/>", ZEL_E_XML_SYNTAX},
        {"<a/ >", ZEL_E_XML_SYNTAX},
        {"<a></a x>", ZEL_E_XML_SYNTAX},
        {"<a><!-- one -- two --></a>", ZEL_E_XML_SYNTAX},
        {"<a></b>", ZEL_E_XML_TAGS_MISMATCH},
        {"<a><b></a></b>", ZEL_E_XML_TAGS_MISMATCH},
        {"<a/><b/>", ZEL_E_XML_MULTIPLE_TOP},
        {"text<a/>", ZEL_E_XML_INVALID_ELEMENT},
        {"</a>", ZEL_E_XML_INVALID_ELEMENT},
        {"<a/>text<!---->", ZEL_E_XML_INVALID_ELEMENT},
        {"", ZEL_E_XML_MISSING_TOP},
        {"  \r\n\t", ZEL_E_XML_MISSING_TOP},
        {"<!-- only -->", ZEL_E_XML_MISSING_TOP},
        {"<a", ZEL_E_XML_END_OF_BUFFER},
        {"<a ", ZEL_E_XML_END_OF_BUFFER},
        {"<a x", ZEL_E_XML_END_OF_BUFFER},
        {"<a x=", ZEL_E_XML_END_OF_BUFFER},
        {"<a x='1", ZEL_E_XML_END_OF_BUFFER},
        {"<a></a", ZEL_E_XML_END_OF_BUFFER},
        {"<!-- open", ZEL_E_XML_END_OF_BUFFER},
        {"<?xml version='1.0'", ZEL_E_XML_END_OF_BUFFER},
        // An element left open at the end of the input is refused.
        {"<a>", ZEL_E_XML_END_OF_BUFFER},
        {"<a><b/>", ZEL_E_XML_END_OF_BUFFER},
        {"<a>text", ZEL_E_XML_END_OF_BUFFER},
        {"<a><b></b>", ZEL_E_XML_END_OF_BUFFER},
    };
    Doc d;
    // One document serves all cases, so each parse also has to start properly after the failure
    // before it.
    for (const auto& c : cases) EXPECT_EQ(d.Parse(c.text), c.status) << c.text;
}

TEST(XmlParse, ZeroBytes) {
    Doc d;
    // A zero byte inside a text, value or comment would cut it short.
    for (const char* where : {"<a>x\0y</a>", "<a x='1\0'/>", "<a><!--\0--></a>", "<?xml \0?><a/>"}) {
        // Rebuilds the full length around the zero byte: for the first case 4 characters, the zero
        // and 5 more, 10 in all. Building from the pointer alone would stop at the zero.
        std::string text(where, std::strlen(where) + 1 + std::strlen(where + std::strlen(where) + 1));
        EXPECT_EQ(d.Parse(text), ZEL_E_XML_SYNTAX) << where;
    }
    // A length that counts the terminator is fine.
    EXPECT_EQ(d.Parse(std::string("<a/>\0", 5)), 0);
}

TEST(XmlParse, ResultIsNotTheLastError) {
    Doc d;
    // Parse reports through its return value and leaves the last error alone, so the marker must
    // survive. Generate differs: its failures do set the last error.
    zelSetLastError(ZEL_E_FILE_SEEK, "marker", nullptr, 0);
    EXPECT_EQ(d.Parse("<a></b>"), ZEL_E_XML_TAGS_MISMATCH);
    const char* text = nullptr;
    const char* function = nullptr;
    zelGetLastError(&text, &function, nullptr);
    EXPECT_STREQ(function, "marker");
}

TEST(XmlParse, NullArguments) {
    Doc d;
    EXPECT_EQ(zelXmlParse(nullptr, "<a/>", 4, 0), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelXmlParse(d.xml, nullptr, 4, 0), ZEL_E_NULL_ARGUMENT);
    // A null pointer with length 0 counts as empty input, so the complaint is about the missing
    // top element and not about the argument.
    EXPECT_EQ(zelXmlParse(d.xml, nullptr, 0, 0), ZEL_E_XML_MISSING_TOP);
}

TEST(XmlParse, ParsedNamesAndValuesCanBeChanged) {
    Doc d;
    ASSERT_EQ(d.Parse("<a x='1'>t</a>"), 0);
    ZELXMLELEM* a = zelXmlGetRoot(d.xml);
    ZELXMLELEM* x = Child(a);
    const std::string longer(300, 'v');
    EXPECT_EQ(zelXmlSetElemName(a, "renamedElement"), 0);
    EXPECT_EQ(zelXmlSetElemValue(x, longer.c_str()), 0);
    EXPECT_EQ(zelXmlSetElemValueW(Next(x), L"wide text"), 0);
    // The source here is the name the element holds at that moment, so the setter must not give up
    // the old text before it has read the new one.
    EXPECT_EQ(zelXmlSetElemName(x, zelXmlElemName(x)), 0);  // its own text as the source
    EXPECT_EQ(Generate(d.xml, 0), "<renamedElement x=\"" + longer + "\">wide text</renamedElement>");
}

TEST(XmlParse, ReplacesTheTreeAndKeepsWhatFailedPartsBuilt) {
    Doc d;
    ASSERT_EQ(d.Parse("<a><b/></a>"), 0);
    // The old tree is gone even though this parse fails. What was read up to the end stays,
    // including the unfinished attribute value "1", so a failed parse does not mean an empty
    // document.
    EXPECT_EQ(d.Parse("<c><d/><e x='1"), ZEL_E_XML_END_OF_BUFFER);
    EXPECT_EQ(Dump(zelXmlGetRoot(d.xml)), "1[c]{1[d]/ 1[e]{3[x]=\"1\"}}");
}

TEST(XmlParse, ErrorLineAndPosition) {
    Doc d;
    // The '>' where "=" must follow the attribute name is the fifth
    // character of the third line.
    EXPECT_EQ(d.Parse("<a>\n <b>\n<c x>"), ZEL_E_XML_SYNTAX);
    int line = 0, pos = 0;
    zelXmlGetErrLineAndPos(d.xml, &line, &pos);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(zelXmlGetErrPos(d.xml), 13);

    std::string text = "<abc d >";  // the '>' is at offset 7
    EXPECT_EQ(d.Parse(text), ZEL_E_XML_SYNTAX);
    // Overwrites the same buffer in place with zeros. A line or column worked out later from the
    // caller's memory would come out wrong.
    text.assign(text.size(), '\0');  // the position outlives the caller's buffer
    zelXmlGetErrLineAndPos(d.xml, &line, nullptr);
    zelXmlGetErrLineAndPos(d.xml, nullptr, &pos);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(zelXmlGetErrPos(d.xml), 7);
}

// Line feeds before the error are counted in long runs as well.
TEST(XmlParse, ErrorLineFarIntoTheDocument) {
    Doc d;
    std::string text = "<r>\n";
    for (int i = 0; i < 5000; ++i) text += "  <e k=\"" + std::to_string(i) + "\">text</e>\n";
    text += "   <f =";  // the '=' is the seventh character of line 5002
    EXPECT_EQ(d.Parse(text), ZEL_E_XML_SYNTAX);
    int line = 0, pos = 0;
    zelXmlGetErrLineAndPos(d.xml, &line, &pos);
    EXPECT_EQ(line, 5002);
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(zelXmlGetErrPos(d.xml), static_cast<int>(text.size()) - 1);
}

TEST(XmlGenerate, PrettyAndPlain) {
    Doc d;
    ZELXMLELEM* a = nullptr;
    ASSERT_EQ(zelXmlNewRoot(&a, d.xml), 0);
    ASSERT_EQ(zelXmlSetElemName(a, "a"), 0);
    Add(a, ZEL_XML_ATTRIBUTE, "x", "1");
    ZELXMLELEM* b = Add(a, ZEL_XML_ELEMENT, "b");
    Add(b, ZEL_XML_TEXT, nullptr, "hi");
    ZELXMLELEM* c = Add(a, ZEL_XML_ELEMENT, "c");
    zelXmlSetElemHasEnd(c, 0);

    // Pretty output puts text on a line of its own. Parsing that back would give "hi\n\t", since
    // trailing blanks are kept, so comparisons with parsed text use the plain form.
    EXPECT_EQ(Generate(d.xml, 1), "<a x=\"1\">\n\t<b>\n\t\thi\n\t</b>\n\t<c/>\n</a>\n");
    EXPECT_EQ(Generate(d.xml, 0), "<a x=\"1\"><b>hi</b><c/></a>");
}

TEST(XmlGenerate, EmptyElementWithEndTag) {
    Doc d;
    ASSERT_EQ(d.Parse("<a></a>"), 0);
    // An empty element remembers whether it had an end tag, so <a></a> does not turn into <a/>.
    EXPECT_EQ(Generate(d.xml, 0), "<a></a>");
    EXPECT_EQ(Generate(d.xml, 1), "<a>\n</a>\n");
}

TEST(XmlGenerate, QuotesAndSpecialNodes) {
    Doc d;
    const std::string text = "<?xml version=\"1.0\"?><!--c--><a x='say \"hi\"' y=\"it's\"><!DOCTYPE z></a>";
    ASSERT_EQ(d.Parse(text), 0);
    EXPECT_STREQ(zelXmlElemValue(Child(Next(Next(zelXmlGetRoot(d.xml))))), "say \"hi\"");
    // The value decides the quote sign: single quotes if it contains a double quote, otherwise
    // double quotes. Nothing is escaped, so this text comes back unchanged.
    EXPECT_EQ(Generate(d.xml, 0), text);
    // Skipping special nodes while writing leaves them in the tree; the pretty call after this one
    // still prints them.
    EXPECT_EQ(Generate(d.xml, 0, 1), "<a x='say \"hi\"' y=\"it's\"></a>");
    EXPECT_EQ(Generate(d.xml, 1), "<?xml version=\"1.0\"?>\n<!--c-->\n<a x='say \"hi\"' y=\"it's\">\n\t<!DOCTYPE z>\n</a>\n");
}

TEST(XmlGenerate, TextInEmptyElementTagClosesWithSpaceSlash) {
    Doc d;
    ZELXMLELEM* a = nullptr;
    ASSERT_EQ(zelXmlNewRoot(&a, d.xml), 0);
    zelXmlSetElemName(a, "a");
    // Without an end tag the element closes at once and its text follows behind the tag.
    zelXmlSetElemHasEnd(a, 0);
    Add(a, ZEL_XML_TEXT, nullptr, "t");
    EXPECT_EQ(Generate(d.xml, 0), "<a />t");
}

TEST(XmlGenerate, TreesThatCannotBeWritten) {
    struct Case {
        const char* name;
        void (*build)(ZELXML*);
        int status;
        // What was appended before the generator stopped. The tree is checked while it is written,
        // so "<a>t" is already out when the attribute after the text is met, and by then the start
        // tag is closed.
        const char* written;
    };
    static const Case cases[] = {
        {"two top-level elements",
         [](ZELXML* x) {
             ZELXMLELEM* e;
             zelXmlNewRoot(&e, x);
             zelXmlSetElemName(e, "a");
             // A second zelXmlNewRoot adds another top-level node behind the first instead of
             // replacing it. Building such a tree is allowed; the error comes on writing.
             zelXmlNewRoot(&e, x);
             zelXmlSetElemName(e, "b");
         },
         ZEL_E_XML_MULTIPLE_TOP, "<a></a>"},
        {"text before any element",
         [](ZELXML* x) {
             ZELXMLELEM* e;
             zelXmlNewRoot(&e, x);
             zelXmlSetElemType(e, ZEL_XML_TEXT);
         },
         ZEL_E_XML_INVALID_ELEMENT, ""},
        {"attribute at the top level",
         [](ZELXML* x) {
             ZELXMLELEM* e;
             zelXmlNewRoot(&e, x);
             zelXmlSetElemName(e, "a");
             zelXmlNewRoot(&e, x);
             zelXmlSetElemType(e, ZEL_XML_ATTRIBUTE);
             zelXmlSetElemName(e, "x");
         },
         ZEL_E_XML_INVALID_ELEMENT, "<a></a>"},
        {"attribute after text",
         [](ZELXML* x) {
             ZELXMLELEM* a;
             zelXmlNewRoot(&a, x);
             zelXmlSetElemName(a, "a");
             Add(a, ZEL_XML_TEXT, nullptr, "t");
             Add(a, ZEL_XML_ATTRIBUTE, "x", "1");
         },
         ZEL_E_XML_INVALID_ELEMENT, "<a>t"},
        {"attribute after a child element",
         [](ZELXML* x) {
             ZELXMLELEM* a;
             zelXmlNewRoot(&a, x);
             zelXmlSetElemName(a, "a");
             Add(a, ZEL_XML_ELEMENT, "b");
             Add(a, ZEL_XML_ATTRIBUTE, "x", "1");
         },
         ZEL_E_XML_INVALID_ELEMENT, "<a><b></b>"},
    };
    for (const Case& c : cases) {
        Doc d;
        c.build(d.xml);
        Str out;
        // Starting with some text shows that the generator appends and that a failure does not
        // roll back what it wrote.
        ASSERT_EQ(zelStrCopy(out.s, "kept:"), 0);
        EXPECT_EQ(zelXmlGenerate(d.xml, out.s, 0, 0), c.status) << c.name;
        EXPECT_EQ(out.Text(), std::string("kept:") + c.written) << c.name;
        const char* function = nullptr;
        zelGetLastError(nullptr, &function, nullptr);
        EXPECT_STREQ(function, "CZelXml::_Generate") << c.name;
    }
}

TEST(XmlGenerate, RoundTripKeepsTheTree) {
    const std::string text =
        "<?xml version='1.0'?>\n<!-- settings -->\n<cfg a=\"1\" b='x\"y'>\n\t<db>local host<port n=\"1\"/>"
        "</db><!--c--><e></e>tail</cfg>";
    Doc d, again;
    ASSERT_EQ(d.Parse(text), 0);
    std::string out = Generate(d.xml, 0);
    ASSERT_EQ(again.Parse(out), 0) << out;
    EXPECT_EQ(Dump(zelXmlGetRoot(again.xml)), Dump(zelXmlGetRoot(d.xml))) << out;
    // The second output is compared with the first, not with the source text, because the first
    // pass already drops the line breaks between tags and may change quotes. From then on the text
    // must stay the same.
    EXPECT_EQ(Generate(again.xml, 0), out);
}

TEST(XmlGenerate, ArgumentChecks) {
    Doc d;
    Str out;
    EXPECT_EQ(zelXmlGenerate(nullptr, out.s, 0, 0), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelXmlGenerate(d.xml, nullptr, 0, 0), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelXmlGenerate(d.xml, out.s, 1, 0), 0);  // an empty document writes nothing
    EXPECT_EQ(out.Text(), "");
}

TEST(XmlTree, NavigationAndInsertion) {
    Doc d;
    ZELXMLELEM* root = nullptr;
    ASSERT_EQ(zelXmlNewRoot(&root, d.xml), 0);
    EXPECT_EQ(zelXmlGetRoot(d.xml), root);
    EXPECT_EQ(zelXmlElemType(root), ZEL_XML_ELEMENT);
    EXPECT_EQ(zelXmlElemHasEnd(root), 1);
    EXPECT_STREQ(zelXmlElemName(root), "");
    zelXmlSetElemName(root, "r");

    ZELXMLELEM *b = nullptr, *a = nullptr, *d2 = nullptr, *c = nullptr, *e = nullptr;
    ASSERT_EQ(zelXmlNewAsFirstChild(&b, root), 0);
    ASSERT_EQ(zelXmlNewAsFirstChild(&a, root), 0);
    ASSERT_EQ(zelXmlNewAsLastChild(&d2, root), 0);
    ASSERT_EQ(zelXmlNewAfter(&c, b), 0);
    // The children grow as b, then a b, a b d, a b c d and finally e a b c d, so each way of
    // inserting is used at least once.
    ASSERT_EQ(zelXmlNewBefore(&e, a), 0);
    zelXmlSetElemName(a, "a");
    zelXmlSetElemName(b, "b");
    zelXmlSetElemName(c, "c");
    zelXmlSetElemName(d2, "d");
    zelXmlSetElemName(e, "e");
    EXPECT_EQ(Dump(root), "1[r]{1[e] 1[a] 1[b] 1[c] 1[d]}");

    // Starts as a real element, so the null below proves that the call wrote its result.
    ZELXMLELEM* out = root;
    EXPECT_EQ(zelXmlGetPrevSibling(&out, e), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(zelXmlGetPrevSibling(&out, c), 0);
    EXPECT_EQ(out, b);
    EXPECT_EQ(zelXmlGetParent(&out, c), 0);
    EXPECT_EQ(out, root);
    EXPECT_EQ(Child(root, true), d2);
    EXPECT_EQ(Child(d2), nullptr);
    EXPECT_EQ(Child(d2, true), nullptr);
    EXPECT_EQ(Next(d2), nullptr);

    // Top-level nodes hang below the internal root, which has no parent and
    // no siblings.
    ZELXMLELEM* internal = nullptr;
    ASSERT_EQ(zelXmlGetParent(&internal, root), 0);
    ASSERT_NE(internal, nullptr);
    EXPECT_STREQ(zelXmlElemName(internal), "ZelXmlInternalRoot");
    EXPECT_EQ(zelXmlGetParent(&out, internal), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(zelXmlNewAfter(&out, internal), ZEL_E_ONE_TOP_LEVEL);
    EXPECT_EQ(zelXmlNewBefore(&out, internal), ZEL_E_ONE_TOP_LEVEL);
    const char* function = nullptr;
    zelGetLastError(nullptr, &function, nullptr);
    EXPECT_STREQ(function, "CZelTree::NewBefore");
    ZELXMLELEM* comment = nullptr;
    ASSERT_EQ(zelXmlNewBefore(&comment, root), 0);  // a new top-level node before the root
    // The root is whichever top-level node comes first, not necessarily the main element. Callers
    // who want that one have to step over comments and declarations.
    EXPECT_EQ(zelXmlGetRoot(d.xml), comment);

    zelXmlEmpty(d.xml);
    EXPECT_EQ(zelXmlGetRoot(d.xml), nullptr);
}

TEST(XmlTree, FieldsAndArgumentChecks) {
    Doc d;
    ZELXMLELEM* e = nullptr;
    ASSERT_EQ(zelXmlNewRoot(&e, d.xml), 0);
    EXPECT_EQ(zelXmlSetElemNameW(e, L"wide"), 0);
    EXPECT_EQ(zelXmlSetElemValueW(e, L"value"), 0);
    EXPECT_STREQ(zelXmlElemName(e), "wide");
    EXPECT_STREQ(zelXmlElemValue(e), "value");
    EXPECT_EQ(zelXmlSetElemValue(e, nullptr), 0);
    // Clearing a field leaves an empty string, so the getters give null for a null element but not
    // for an empty field.
    EXPECT_STREQ(zelXmlElemValue(e), "");
    EXPECT_EQ(zelXmlSetElemNameW(e, nullptr), 0);
    EXPECT_STREQ(zelXmlElemName(e), "");
    zelXmlSetElemType(e, ZEL_XML_COMMENT);
    zelXmlSetElemHasEnd(e, 0);
    EXPECT_EQ(zelXmlElemType(e), ZEL_XML_COMMENT);
    EXPECT_EQ(zelXmlElemHasEnd(e), 0);

    using Step = int (*)(ZELXMLELEM**, ZELXMLELEM*);
    // Navigation and insertion functions share one signature, so a single loop checks the null
    // handling of them all.
    const Step steps[] = {zelXmlGetParent,       zelXmlGetFirstChild,  zelXmlGetLastChild, zelXmlGetPrevSibling,
                          zelXmlGetNextSibling,  zelXmlNewAsFirstChild, zelXmlNewAsLastChild, zelXmlNewAfter,
                          zelXmlNewBefore};
    ZELXMLELEM* out = nullptr;
    for (Step step : steps) {
        EXPECT_EQ(step(nullptr, e), ZEL_E_NULL_ARGUMENT);
        EXPECT_EQ(step(&out, nullptr), ZEL_E_NULL_OBJECT);
    }
    EXPECT_EQ(zelXmlNewRoot(nullptr, d.xml), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelXmlNewRoot(&out, nullptr), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelXmlCreate(nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelXmlSetElemName(nullptr, "x"), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(zelXmlElemName(nullptr), nullptr);
    EXPECT_EQ(zelXmlElemValue(nullptr), nullptr);
    EXPECT_EQ(zelXmlElemType(nullptr), 0);
    EXPECT_EQ(zelXmlGetRoot(nullptr), nullptr);
    EXPECT_EQ(zelXmlGetErrPos(nullptr), 0);
    // These calls return nothing; getting through them without a crash is the check.
    zelXmlEmpty(nullptr);
    zelXmlDestroy(nullptr);
    zelXmlSetElemType(nullptr, 1);
    zelXmlSetElemHasEnd(nullptr, 1);
    int line = 9;
    zelXmlGetErrLineAndPos(nullptr, &line, nullptr);
    EXPECT_EQ(line, 9);
}

// Documents on different threads share nothing but the spare memory block
// that small documents take and give back.
TEST(XmlThreads, DocumentsOnManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run. failures is
        // shared by reference, which holds because the threads are joined before it goes out of
        // scope.
        threads.emplace_back([t, &failures] {
            std::string text = "<cfg n=\"" + std::to_string(t) + "\">";
            for (int i = 0; i < 50; ++i) text += "<k v=\"" + std::to_string(i) + "\">x</k>";
            text += "</cfg>";
            for (int round = 0; round < 300; ++round) {
                // A new document in each round makes the threads take and return the spare block
                // again and again. The text uses double quotes and has no blanks between tags, so
                // the plain output must equal it exactly.
                Doc d;
                if (d.Parse(text) != 0 || Generate(d.xml, 0) != text) ++failures;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

// A document nested 100,000 levels deep is parsed, written and destroyed
// without running out of stack.
TEST(XmlDeep, HundredThousandLevels) {
    const int depth = 100000;
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    text += "x";
    for (int i = 0; i < depth; ++i) text += "</e>";

    Doc d;
    ASSERT_EQ(d.Parse(text), 0);
    // Comparing text avoids Dump, whose recursion would go 100,000 calls deep.
    EXPECT_EQ(Generate(d.xml, 0), text);

    // Built through the interface as well, and emptied.
    Doc built;
    ZELXMLELEM* e = nullptr;
    ASSERT_EQ(zelXmlNewRoot(&e, built.xml), 0);
    // e is both parent and result: the parent is passed by value before the new child is stored in
    // e, so each round goes one level deeper.
    for (int i = 0; i < depth; ++i) ASSERT_EQ(zelXmlNewAsFirstChild(&e, e), 0);
    // Emptying the document tears down the whole chain here, apart from the teardown in the
    // destructor, so neither may recurse once per level.
    zelXmlEmpty(built.xml);
    EXPECT_EQ(zelXmlGetRoot(built.xml), nullptr);
}

}  // namespace
