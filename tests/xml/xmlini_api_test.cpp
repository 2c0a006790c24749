// The zelXmlIni* family through the exported interface.
#include "zel.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/last_error.h"

namespace {

// The three items are kept apart by another element and by a comment that contains an item. Walks
// over the items must pass both and must not count the commented one.
const char kCfg[] =
    "<?xml version=\"1.0\"?>\n"
    "<!-- settings -->\n"
    "<cfg>\n"
    "\t<db port=\"5432\">localhost</db>\n"
    "\t<item>one</item>\n"
    "\t<other/>\n"
    "\t<!-- <item>skipped</item> -->\n"
    "\t<item>two</item>\n"
    "\t<item>three</item>\n"
    "</cfg>\n";

// A path in the scratch directory of this test program.
std::string TempPath(const char* name) {
    // Created on the first call and shared by all later ones, so equal names in different tests
    // mean the same path.
    static ZelScratchDir dir;
    return dir / name;
}

// The document as the tree sees it: node type, name, value and has-end of
// every node in document order.
std::string Dump(ZELXMLINI* ini) {
    // A ZELXMLINI is also a document of the zelXml family.
    ZELXML* xml = reinterpret_cast<ZELXML*>(ini);
    std::string s;
    ZELXMLELEM* e = zelXmlGetRoot(xml);
    int depth = 0;
    while (e) {
        // The indent is one blank per level. Names and values are joined with "|", so an attribute
        // port directly below the root prints as " 3|port|5432".
        s += std::string(depth, ' ') + std::to_string(zelXmlElemType(e)) + "|" + zelXmlElemName(e) + "|" +
             zelXmlElemValue(e);
        if (zelXmlElemType(e) == ZEL_XML_ELEMENT) s += "|" + std::to_string(zelXmlElemHasEnd(e));
        s += "\n";
        // Reset on each round, so that a pointer left from the previous node isn't taken for a
        // child.
        ZELXMLELEM* next = nullptr;
        zelXmlGetFirstChild(&next, e);
        if (next) {
            ++depth;
            e = next;
            continue;
        }
        // Without a child to enter, moves to the next sibling, or climbs until an ancestor has
        // one. Climbing out of the top level brings depth to -1, which clears e and ends both
        // loops. Siblings are also looked for at depth 0, so a second top-level node would be
        // printed too.
        while (e) {
            zelXmlGetNextSibling(&next, e);
            if (next) {
                e = next;
                break;
            }
            zelXmlGetParent(&e, e);
            --depth;
            if (depth < 0) e = nullptr;
        }
    }
    return s;
}

class XmlIni : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zelXmlIniCreate(&ini), 0); }
    // Runs after a failed ASSERT as well, so tests that stop early still release the handle and
    // their files. The same path may be listed several times; removing a file that is already gone
    // just fails without effect.
    void TearDown() override {
        zelXmlIniDestroy(ini);
        for (const std::string& p : files) std::remove(p.c_str());
    }
    // Loads `text` through a file.
    int LoadText(const std::string& text, int* line = nullptr) {
        // Every call overwrites the same file, and a second load in one test replaces the document
        // along with the edits made to it.
        std::string path = TempPath("load.xml");
        files.push_back(path);
        ZelWriteFile(path, text);
        return zelXmlIniLoad(ini, path.c_str(), line);
    }
    // Describes one child as type|name|value. Attributes, text and elements all count as children,
    // so the index covers every kind. If the index is past the end, e becomes null and the result
    // is "none".
    std::string Child(_ZELPOS* pos, int index) {
        ZELXMLELEM* e = nullptr;
        zelXmlGetFirstChild(&e, reinterpret_cast<ZELXMLELEM*>(pos));
        for (; e && index; --index) zelXmlGetNextSibling(&e, e);
        return e ? std::to_string(zelXmlElemType(e)) + "|" + zelXmlElemName(e) + "|" + zelXmlElemValue(e) : "none";
    }

    ZELXMLINI* ini = nullptr;
    std::vector<std::string> files;
};

TEST_F(XmlIni, ReadsValuesOfAttributesAndElements) {
    ASSERT_EQ(LoadText(kCfg), 0);
    // A path is a row of names closed by a null pointer. Its last name may be an attribute or an
    // element; the caller asks for both in the same way.
    EXPECT_EQ(zelXmlIniGetInt(ini, -1, nullptr, "cfg", "db", "port", nullptr), 5432);
    EXPECT_STREQ(zelXmlIniGetText(ini, "none", nullptr, "cfg", "db", nullptr), "localhost");
    EXPECT_STREQ(zelXmlIniGetText(ini, "none", nullptr, "cfg", "item", nullptr), "one");
    EXPECT_STREQ(zelXmlIniGetText(ini, "none", nullptr, "cfg", "missing", nullptr), "none");
    EXPECT_EQ(zelXmlIniGetInt(ini, 42, nullptr, "cfg", "missing", nullptr), 42);
    EXPECT_EQ(zelXmlIniGetInt(ini, 42, nullptr, "nocfg", "db", nullptr), 42);
    // An element without text has no value; a null path reads `pos` itself.
    EXPECT_STREQ(zelXmlIniGetText(ini, "none", nullptr, "cfg", "other", nullptr), "none");
    _ZELPOS* db = zelXmlIniGetFirstPos(ini, nullptr, "cfg", "db", nullptr);
    ASSERT_NE(db, nullptr);
    EXPECT_STREQ(zelXmlIniGetText(ini, "none", db, nullptr), "localhost");
    EXPECT_EQ(zelXmlIniGetInt(ini, 0, db, "port", nullptr), 5432);
    // With neither a position nor a path there is nothing to read, so the default comes back.
    EXPECT_EQ(zelXmlIniGetInt(ini, 7, nullptr, nullptr), 7);
}

TEST_F(XmlIni, WritesCreateAttributesOrElements) {
    const char* doc = "<cfg><db port=\"5432\">localhost</db></cfg>";
    ASSERT_EQ(LoadText(doc), 0);
    EXPECT_EQ(zelXmlIniSetInt(ini, 7, nullptr, "cfg", "db", "timeout", nullptr), 1);
    _ZELPOS* db = zelXmlIniGetFirstPos(ini, nullptr, "cfg", "db", nullptr);
    // The new attribute goes in front of the existing port, so it is child 0. Type 3 is an
    // attribute, 1 an element and 2 a text.
    EXPECT_EQ(Child(db, 0), "3|timeout|7");
    EXPECT_EQ(zelXmlIniGetInt(ini, 0, nullptr, "cfg", "db", "timeout", nullptr), 7);

    // Loading again drops the attribute just written, so the second half starts from the same
    // tree.
    ASSERT_EQ(LoadText(doc), 0);
    EXPECT_EQ(zelXmlIniClearOptionFlags(ini, ZEL_XMLINI_ATTRIB_AS_VALUE), 0u);
    EXPECT_EQ(zelXmlIniSetInt(ini, 7, nullptr, "cfg", "db", "timeout", nullptr), 1);
    db = zelXmlIniGetFirstPos(ini, nullptr, "cfg", "db", nullptr);
    // Child 0 is port, child 1 the text localhost and child 2 the new element. The element's own
    // value is empty, since its 7 sits in a text node below it.
    EXPECT_EQ(Child(db, 2), "1|timeout|");
    EXPECT_EQ(zelXmlElemHasEnd(reinterpret_cast<ZELXMLELEM*>(db)), 1);
    _ZELPOS* timeout = zelXmlIniGetFirstPos(ini, db, "timeout", nullptr);
    EXPECT_EQ(Child(timeout, 0), "2||7");
    EXPECT_EQ(zelXmlElemHasEnd(reinterpret_cast<ZELXMLELEM*>(timeout)), 1);

    // Replacing a value keeps its node; a null text empties it.
    EXPECT_EQ(zelXmlIniSetText(ini, "remote", nullptr, "cfg", "db", nullptr), 1);
    EXPECT_STREQ(zelXmlIniGetText(ini, "", nullptr, "cfg", "db", nullptr), "remote");
    EXPECT_EQ(zelXmlIniSetText(ini, nullptr, nullptr, "cfg", "db", nullptr), 1);
    // An emptied value still counts as present, so the result is "" and not the default "x". An
    // element that never had a text gives the default instead.
    EXPECT_STREQ(zelXmlIniGetText(ini, "x", nullptr, "cfg", "db", nullptr), "");
}

TEST_F(XmlIni, WritingToAnEmptyDocumentMakesTheRoot) {
    EXPECT_EQ(zelXmlIniSetText(ini, "v", nullptr, "cfg", "section", "key", nullptr), 1);
    // The missing steps cfg and section become elements, and key becomes an attribute under the
    // default option flag. The root has has-end 1, while section, which holds only an attribute,
    // has 0.
    EXPECT_EQ(Dump(ini), "1|cfg||1\n 1|section||0\n  3|key|v\n");
    // A first piece that is not the root's name goes below the root, and the
    // same path does not find it again.
    EXPECT_EQ(zelXmlIniSetInt(ini, 3, nullptr, "other", "n", nullptr), 1);
    EXPECT_EQ(Dump(ini), "1|cfg||1\n 1|section||0\n  3|key|v\n 1|other||0\n  3|n|3\n");
    EXPECT_EQ(zelXmlIniGetInt(ini, -1, nullptr, "other", "n", nullptr), -1);
    EXPECT_EQ(zelXmlIniGetInt(ini, -1, nullptr, "cfg", "other", "n", nullptr), 3);
    // Nothing to write to.
    EXPECT_EQ(zelXmlIniSetText(ini, "v", nullptr, nullptr), 0);
}

TEST_F(XmlIni, PositionWalks) {
    ASSERT_EQ(LoadText(kCfg), 0);
    _ZELPOS* first = zelXmlIniGetFirstPos(ini, nullptr, "cfg", "item", nullptr);
    ASSERT_NE(first, nullptr);
    const char* seen[3];
    int count = 0;
    // The count limit protects the array if the walk doesn't stop. That the third item really is
    // the last is checked separately below, where its next position must be null.
    for (_ZELPOS* p = first; p && count < 3; p = zelXmlIniGetNextPos(ini, p))
        seen[count++] = zelXmlIniGetText(ini, "?", p, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(seen[0], "one");
    EXPECT_STREQ(seen[1], "two");
    EXPECT_STREQ(seen[2], "three");

    _ZELPOS* last = zelXmlIniGetLastPos(ini, nullptr, "cfg", "item", nullptr);
    EXPECT_STREQ(zelXmlIniGetText(ini, "?", last, nullptr), "three");
    EXPECT_EQ(zelXmlIniGetNextPos(ini, last), nullptr);
    // Going back from three has to pass the comment with the skipped item and arrive at two.
    _ZELPOS* middle = zelXmlIniGetPrevPos(ini, last);
    EXPECT_STREQ(zelXmlIniGetText(ini, "?", middle, nullptr), "two");
    EXPECT_EQ(zelXmlIniGetPrevPos(ini, first), nullptr);
    EXPECT_EQ(zelXmlIniGetNextPos(ini, nullptr), nullptr);

    // Creating at the end appends to the same parent; creating in front puts
    // the new node before the first content of the parent.
    _ZELPOS* made = zelXmlIniGetNextPosCreate(ini, last);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(zelXmlElemName(reinterpret_cast<ZELXMLELEM*>(made)), "item");
    // The new item must be linked where the ordinary walk finds it: as the successor of the old
    // last one, and as the new last one.
    EXPECT_EQ(zelXmlIniGetNextPos(ini, last), made);
    EXPECT_EQ(zelXmlIniGetLastPos(ini, nullptr, "cfg", "item", nullptr), made);
    _ZELPOS* front = zelXmlIniGetPrevPosCreate(ini, first);
    EXPECT_EQ(zelXmlIniGetFirstPos(ini, nullptr, "cfg", "item", nullptr), front);
    EXPECT_EQ(zelXmlIniGetPrevPos(ini, first), front);

    // A null path is the position itself.
    EXPECT_EQ(zelXmlIniGetFirstPos(ini, middle, nullptr), middle);
    EXPECT_EQ(zelXmlIniGetLastPos(ini, middle, nullptr), middle);
}

// Attributes are children too, so making the new element the very first child would put it before
// a="1". It has to go after the attributes and before the first content.
TEST_F(XmlIni, PrevPosCreateKeepsAttributesInFront) {
    ASSERT_EQ(LoadText("<cfg a=\"1\"><item/></cfg>"), 0);
    _ZELPOS* item = zelXmlIniGetFirstPos(ini, nullptr, "cfg", "item", nullptr);
    ASSERT_NE(zelXmlIniGetPrevPosCreate(ini, item), nullptr);
    std::string path = TempPath("attrs.xml");
    files.push_back(path);
    ASSERT_EQ(zelXmlIniSave(ini, path.c_str()), 0);
    EXPECT_EQ(ZelReadFile(path), "<cfg a=\"1\">\n\t<item/>\n\t<item/>\n</cfg>\n");
}

// Set and Clear return the flags as they are after the call: 0 with 1 set gives 1, then 4 set
// gives 5, and clearing 1 leaves 4. A null handle reads as no flags.
TEST_F(XmlIni, OptionFlags) {
    EXPECT_EQ(zelXmlIniGetOptionFlags(ini), ZEL_XMLINI_ATTRIB_AS_VALUE);
    EXPECT_EQ(zelXmlIniClearOptionFlags(ini, 1), 0u);
    EXPECT_EQ(zelXmlIniGetOptionFlags(ini), 0u);
    EXPECT_EQ(zelXmlIniSetOptionFlags(ini, 1), 1u);
    EXPECT_EQ(zelXmlIniSetOptionFlags(ini, 4), 5u);
    EXPECT_EQ(zelXmlIniClearOptionFlags(ini, 1), 4u);
    EXPECT_EQ(zelXmlIniGetOptionFlags(nullptr), 0u);
}

TEST_F(XmlIni, LoadFailures) {
    int line = 0;
    // The hyphen in <c-d/> is the syntax error. It stands on the fourth line, and lines count from
    // 1.
    EXPECT_EQ(LoadText("<cfg>\n<a/>\n<b/>\n<c-d/>\n</cfg>\n", &line), ZEL_E_XML_SYNTAX);
    EXPECT_EQ(line, 4);
    const char* text = nullptr;
    const char* function = nullptr;
    // A null pointer may be passed for each part of the last error that isn't wanted.
    zelGetLastError(&text, &function, nullptr);
    EXPECT_STREQ(text, "XML: Syntax error");
    EXPECT_STREQ(function, "CZelXmlIni::Load");

    line = 0;
    EXPECT_EQ(LoadText("", &line), ZEL_E_XML_MISSING_TOP);
    EXPECT_EQ(line, 1);
    // The text counts up to its first zero byte.
    EXPECT_EQ(LoadText(std::string("<cfg/>\0<junk", 12)), 0);

    std::string missing = TempPath("does/not/exist.xml");
    EXPECT_EQ(zelXmlIniLoad(ini, missing.c_str(), nullptr), ZEL_E_FILE_OPEN);
    zelGetLastError(nullptr, &function, nullptr);
    EXPECT_STREQ(function, "CZelXmlIni::Load");
    // A directory can be opened but not read as a file, so the code differs from the one for a
    // missing path.
    EXPECT_EQ(zelXmlIniLoad(ini, testing::TempDir().c_str(), nullptr), ZEL_E_FILE_READ);
    EXPECT_EQ(zelXmlIniLoad(ini, nullptr, nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelXmlIniLoad(nullptr, missing.c_str(), nullptr), ZEL_E_NULL_OBJECT);
}

// The text comes to 78917 bytes, so a load that stopped after one small buffer would miss the end.
// The last element and the last item number, 4999, show that the tail arrived.
TEST_F(XmlIni, LargeFileLoadsWhole) {
    std::string text = "<cfg>";
    for (int i = 0; i < 5000; ++i) text += "<item n=\"" + std::to_string(i) + "\"/>";
    text += "<last>end</last></cfg>";
    ASSERT_EQ(LoadText(text), 0);
    EXPECT_STREQ(zelXmlIniGetText(ini, "", nullptr, "cfg", "last", nullptr), "end");
    EXPECT_EQ(zelXmlIniGetInt(ini, 0, zelXmlIniGetLastPos(ini, nullptr, "cfg", "item", nullptr), "n", nullptr), 4999);
}

TEST_F(XmlIni, SaveThenLoadKeepsTheTree) {
    ASSERT_EQ(LoadText(kCfg), 0);
    ASSERT_EQ(zelXmlIniSetText(ini, "new value", nullptr, "cfg", "added", "key", nullptr), 1);
    ASSERT_EQ(zelXmlIniSetText(ini, "text", nullptr, "cfg", "other", nullptr), 1);
    // The dump is taken after the edits, so the comparison covers loaded and newly written nodes
    // alike.
    std::string before = Dump(ini);
    EXPECT_NE(before.find("  2||localhost\n"), std::string::npos);

    std::string path = TempPath("saved.xml");
    files.push_back(path);
    ASSERT_EQ(zelXmlIniSave(ini, path.c_str()), 0);
    std::string saved = ZelReadFile(path);
    const std::string head = "<?xml version=\"1.0\"?>\n<!-- settings -->\n<cfg>\n\t<db port=\"5432\">\n";
    EXPECT_EQ(saved.compare(0, head.size(), head), 0) << saved;
    // Save puts the text on a line of its own with an indent. Load has to strip that white space
    // again, or the dump of the reloaded file would show a longer text than localhost.
    EXPECT_NE(saved.find("\n\t\tlocalhost\n\t</db>\n"), std::string::npos) << saved;

    ZELXMLINI* again = nullptr;
    ASSERT_EQ(zelXmlIniCreate(&again), 0);
    ASSERT_EQ(zelXmlIniLoad(again, path.c_str(), nullptr), 0);
    EXPECT_EQ(Dump(again), before);
    // And once more: nothing grows from one save to the next.
    ASSERT_EQ(zelXmlIniSave(again, path.c_str()), 0);
    // If Load kept the added indents, each save would indent the text further and the two files
    // would differ.
    EXPECT_EQ(ZelReadFile(path), saved);
    zelXmlIniDestroy(again);
}

TEST_F(XmlIni, SaveFailures) {
    // Two top-level elements cannot be written; the file is not touched.
    ASSERT_EQ(LoadText("<cfg><item/></cfg>"), 0);
    _ZELPOS* root = zelXmlIniGetFirstPos(ini, nullptr, "cfg", nullptr);
    // The top-level element gets no sibling through the position functions.
    EXPECT_EQ(zelXmlIniGetNextPosCreate(ini, root), nullptr);
    EXPECT_EQ(zelXmlIniGetPrevPosCreate(ini, root), nullptr);
    ZELXMLELEM* top = zelXmlGetRoot(reinterpret_cast<ZELXML*>(ini));
    // The position functions refuse a second top-level node, so it is made through the zelXml
    // family on the same document.
    ZELXMLELEM* second = nullptr;
    ASSERT_EQ(zelXmlNewAfter(&second, top), 0);
    std::string path = TempPath("bad.xml");
    files.push_back(path);
    ZelWriteFile(path, "old");
    EXPECT_EQ(zelXmlIniSave(ini, path.c_str()), ZEL_E_XML_MULTIPLE_TOP);
    const char* function = nullptr;
    zelGetLastError(nullptr, &function, nullptr);
    EXPECT_STREQ(function, "CZelXmlIni::Save");
    // The old content must survive, so the tree has to be checked before the target file is
    // changed.
    EXPECT_EQ(ZelReadFile(path), "old");

    // A fresh document is needed because ini still has two top-level elements, which would fail
    // the save for that reason first.
    ZELXMLINI* good = nullptr;
    ASSERT_EQ(zelXmlIniCreate(&good), 0);
    ASSERT_EQ(zelXmlIniSetText(good, "v", nullptr, "cfg", "k", nullptr), 1);
    std::string missing = TempPath("no/such/dir.xml");
    EXPECT_EQ(zelXmlIniSave(good, missing.c_str()), ZEL_E_FILE_OPEN);
    EXPECT_EQ(zelXmlIniSave(good, nullptr), ZEL_E_NULL_ARGUMENT);
    // What stays buffered until the close must reach the file too. (Only
    // where /dev/full is the device: a save to a path that is no device
    // would replace it.)
    struct stat full;
    // Writes to /dev/full fail for lack of space. The document is tiny, so it may stay in a buffer
    // and the error may not appear before the flush or close.
    if (stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode) && access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(zelXmlIniSave(good, "/dev/full"), ZEL_E_FILE_WRITE);
    }
    zelXmlIniDestroy(good);
}

// Every write that succeeds reads back the same after Save and Load; the
// others are refused (0, -9) and change nothing.
TEST_F(XmlIni, WritesThatTheFileCannotCarryAreRefused) {
    // All cases write below the same cfg under different names, so one save and load checks them
    // together. A value with "<" or with both kinds of quotes is refused. So is an element text
    // with white space at either end, which loading would strip.
    struct Case {
        unsigned flags;  // ZEL_XMLINI_ATTRIB_AS_VALUE: an attribute, 0: an element's text
        const char* name;
        const char* value;
        int written;
    } cases[] = {
        {1, "plain", "localhost", 1},
        {1, "spaced", "  both ends  ", 1},  // an attribute keeps its blanks
        {1, "double", "say \"hi\"", 1},
        {1, "single", "it's", 1},
        {1, "markup", "a>b&c", 1},
        {1, "lt", "a<b", 0},
        {1, "quotes", "\"both\" 'kinds'", 0},
        {1, "end", "</cfg>", 0},
        {0, "text", "in an element", 1},
        {0, "lines", "one\ntwo", 1},
        {0, "tlt", "a<b", 0},
        {0, "tend", "</cfg>", 0},
        {0, "lead", " lead", 0},
        {0, "trail", "trail\t", 0},
        {0, "blank", " ", 0},
        {0, "newline", "line\n", 0},
        {1, "", "v", 0},
        {1, "a b", "v", 0},
        {1, "1st", "v", 0},
        {1, "a-b", "v", 0},
        {1, "a/b", "v", 0},
        {1, "a<b", "v", 0},
        {1, "\xc3\xa9t\xc3\xa9", "v", 0},
        {0, "x y", "v", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        // The flags stay set from one case to the next, so they are cleared before the case sets
        // its own.
        zelXmlIniClearOptionFlags(ini, ZEL_XMLINI_ATTRIB_AS_VALUE);
        zelXmlIniSetOptionFlags(ini, c.flags);
        EXPECT_EQ(zelXmlIniSetText(ini, c.value, nullptr, "cfg", c.name, nullptr), c.written);
        // A name the file cannot carry is refused on the way down too.
        if (!c.written && c.value[0] == 'v') {
            // Cases refused for their name all have the value "v", and no refused value starts
            // with that letter, so the first character tells the two kinds apart. Here the bad
            // name is an inner step of the path, and in the next call the first step.
            EXPECT_EQ(zelXmlIniSetInt(ini, 1, nullptr, "cfg", c.name, "below", nullptr), 0);
            EXPECT_EQ(zelXmlIniSetInt(ini, 1, nullptr, c.name, nullptr), 0);
        }
    }
    // Nothing can live below an attribute.
    zelXmlIniSetOptionFlags(ini, ZEL_XMLINI_ATTRIB_AS_VALUE);
    EXPECT_EQ(zelXmlIniSetInt(ini, 1, nullptr, "cfg", "db", nullptr), 1);
    // With the flag set, the write before this made db an attribute of cfg. It can't take a child,
    // and its value 1 must survive the refusal.
    EXPECT_EQ(zelXmlIniSetInt(ini, 5432, nullptr, "cfg", "db", "port", nullptr), 0);

    std::string path = TempPath("roundtrip.xml");
    files.push_back(path);
    ASSERT_EQ(zelXmlIniSave(ini, path.c_str()), 0);
    ZELXMLINI* back = nullptr;
    ASSERT_EQ(zelXmlIniCreate(&back), 0);
    ASSERT_EQ(zelXmlIniLoad(back, path.c_str(), nullptr), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        // The default contains "<", which no written value can contain, so it can't be mistaken
        // for a stored one.
        const char* expect = c.written ? c.value : "<absent>";
        EXPECT_STREQ(zelXmlIniGetText(back, "<absent>", nullptr, "cfg", c.name, nullptr), expect);
    }
    EXPECT_EQ(zelXmlIniGetInt(back, 0, nullptr, "cfg", "db", nullptr), 1);
    // The single reads would not notice extra nodes left by a refused write or a change of order.
    // The full dumps do.
    EXPECT_EQ(Dump(back), Dump(ini));
    zelXmlIniDestroy(back);
}

// A save that the file limit cuts short fails with -15 and leaves the old
// file as it was, with nothing else in its folder.
[[noreturn]] void SaveUnderTheFileLimit(ZELXMLINI* ini, const char* path, rlim_t fileLimit) {
    // By default this signal ends the process when a write passes the limit. Once it is ignored,
    // the write returns an error that Save can report.
    signal(SIGXFSZ, SIG_IGN);
    // Both the soft and the hard limit are lowered, which an ordinary process can't undo. This
    // function therefore belongs in a child process.
    struct rlimit rl = {fileLimit, fileLimit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
    // Exit code 0 means the expected error, 3 any other result, and 2 above that the limit could
    // not be set. _exit skips the destructors, so the child doesn't remove scratch directories the
    // parent still uses.
    _exit(zelXmlIniSave(ini, path) == ZEL_E_FILE_WRITE ? 0 : 3);
}

TEST_F(XmlIni, AFailedSaveKeepsTheOldFile) {
    // A directory of its own, since the check at the end lists everything in it.
    ZelScratchDir dir;
    std::string path = dir / "cfg.xml";
    std::string old = "<cfg>" + std::string(20000, 'o') + "</cfg>\n";
    ZelWriteFile(path, old);
    // The 30000 bytes of value are well over the limit of 10000, so the write breaks off in the
    // middle.
    ASSERT_EQ(zelXmlIniSetText(ini, std::string(30000, 'n').c_str(), nullptr, "cfg", "big", nullptr), 1);
    // The statement runs in a child process, so the limit and the ignored signal don't affect the
    // later tests.
    EXPECT_EXIT(SaveUnderTheFileLimit(ini, path.c_str(), 10000), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ZelReadFile(path), old);
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"cfg.xml"});
}

// A save replaces the file a symbolic link names and keeps its permissions.
TEST_F(XmlIni, SaveKeepsLinksAndPermissions) {
    ZelScratchDir dir;
    std::string real = dir / "real.xml", link = dir / "link.xml";
    ZelWriteFile(real, "<cfg/>\n");
    // 0640 differs from the 0644 that a new file usually gets, so permissions that weren't carried
    // over would show.
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    // The link target is relative and is resolved from the folder of the link, not from the
    // working directory.
    ASSERT_EQ(symlink("real.xml", link.c_str()), 0);
    ASSERT_EQ(zelXmlIniLoad(ini, link.c_str(), nullptr), 0);
    ASSERT_EQ(zelXmlIniSetText(ini, "v", nullptr, "cfg", "k", nullptr), 1);
    ASSERT_EQ(zelXmlIniSave(ini, link.c_str()), 0);
    struct stat st;
    // lstat looks at the link itself and stat further down at the file behind it. A save that
    // simply renamed a new file onto the given path would turn the link into a regular file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ZelReadFile(real), "<cfg k=\"v\"/>\n");
    EXPECT_EQ(dir.Files(), (std::vector<std::string>{"link.xml", "real.xml"}));
}

// Loading a FIFO fails at once instead of waiting for a writer. A load that
// blocks is released after two seconds, so that the test can end.
TEST_F(XmlIni, LoadingAFifoFailsAtOnce) {
    ZelScratchDir dir;
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so the load runs on
    // another thread and the test can time it.
    auto load = std::async(std::launch::async, [&] { return zelXmlIniLoad(ini, fifo.c_str(), nullptr); });
    bool blocked = load.wait_for(std::chrono::seconds(2)) != std::future_status::ready;
    // Opening the write end lets the waiting reader go on, and closing it gives the reader an end
    // of file. Without this, get() and the destructor of the future would wait forever.
    if (blocked) close(open(fifo.c_str(), O_WRONLY));
    EXPECT_FALSE(blocked);
    EXPECT_EQ(load.get(), ZEL_E_FILE_READ);
}

// An XML INI position is no list position, and a list position none of the
// document.
TEST_F(XmlIni, PositionsOfOtherFamiliesAreRefused) {
    ASSERT_EQ(LoadText(kCfg), 0);
    _ZELPOS* db = zelXmlIniGetFirstPos(ini, nullptr, "cfg", "db", nullptr);
    ASSERT_NE(db, nullptr);
    ZELLIST* list = nullptr;
    ASSERT_EQ(zelListCreate(&list), 0);
    // The item is a null pointer, but its position in the list is not null, and only the position
    // matters here.
    ASSERT_EQ(zelListAddTail(list, nullptr), 0);
    void* v = nullptr;
    EXPECT_EQ(zelListGetAtPos(list, db, &v), ZEL_E_INVALID_ARGUMENT);
    _ZELPOS* item = zelListHeadPos(list);
    EXPECT_STREQ(zelXmlIniGetText(ini, "none", item, nullptr), "none");
    // A missing value gives "none" as well, so the last error is needed to show that the position
    // itself was refused.
    EXPECT_EQ(ZelReadLastError(ZEL_E_INVALID_ARGUMENT).text, "Invalid argument");
    EXPECT_STREQ(zelXmlIniGetText(ini, "none", item, "port", nullptr), "none");
    EXPECT_EQ(zelXmlIniSetText(ini, "x", item, nullptr), 0);
    EXPECT_EQ(zelXmlIniGetNextPos(ini, item), nullptr);
    EXPECT_EQ(zelXmlIniGetFirstPos(ini, item, "port", nullptr), nullptr);
    // After the refused calls, the document still answers for a position of its own.
    EXPECT_EQ(zelXmlIniGetInt(ini, 0, db, "port", nullptr), 5432);
    zelListDestroy(list);
}

// The va_list forms, reached through a variadic helper of the test.
int GetIntVia(ZELXMLINI* ini, int def, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    // path is the first step and is passed on by itself; args holds the steps after it, up to the
    // closing null.
    va_start(args, path);
    int v = zelXmlIniGetIntV(ini, def, pos, path, args);
    va_end(args);
    return v;
}
const char* GetTextVia(ZELXMLINI* ini, const char* def, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    const char* v = zelXmlIniGetTextV(ini, def, pos, path, args);
    va_end(args);
    return v;
}
int SetIntVia(ZELXMLINI* ini, int value, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    int v = zelXmlIniSetIntV(ini, value, pos, path, args);
    va_end(args);
    return v;
}
int SetTextVia(ZELXMLINI* ini, const char* text, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    int v = zelXmlIniSetTextV(ini, text, pos, path, args);
    va_end(args);
    return v;
}
// The selector comes first because the path has to be at the end of the parameters. Only one of
// the two calls runs, so args is read once; a second read would need a new va_start.
_ZELPOS* PosVia(bool last, ZELXMLINI* ini, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    _ZELPOS* v = last ? zelXmlIniGetLastPosV(ini, pos, path, args) : zelXmlIniGetFirstPosV(ini, pos, path, args);
    va_end(args);
    return v;
}

TEST_F(XmlIni, VaListForms) {
    EXPECT_EQ(SetIntVia(ini, -12, nullptr, "cfg", "a", "n", nullptr), 1);
    EXPECT_EQ(SetTextVia(ini, "x", nullptr, "cfg", "a", "t", nullptr), 1);
    EXPECT_EQ(GetIntVia(ini, 0, nullptr, "cfg", "a", "n", nullptr), -12);
    EXPECT_STREQ(GetTextVia(ini, "", nullptr, "cfg", "a", "t", nullptr), "x");
    EXPECT_STREQ(GetTextVia(ini, "def", nullptr, "cfg", "b", nullptr), "def");
    _ZELPOS* a = PosVia(false, ini, nullptr, "cfg", "a", nullptr);
    ASSERT_NE(a, nullptr);
    // Both writes above went through "a". First and last being equal shows that the second one
    // reused the element instead of adding another.
    EXPECT_EQ(PosVia(true, ini, nullptr, "cfg", "a", nullptr), a);
    EXPECT_EQ(GetIntVia(ini, 0, a, "n", nullptr), -12);
}

// Without a handle, reads give the caller's default, writes give 0 and position calls give null.
// Save has an error code to return, and destroying null does nothing, which TearDown relies on if
// Create fails.
TEST_F(XmlIni, NullHandles) {
    EXPECT_EQ(zelXmlIniCreate(nullptr), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(zelXmlIniGetInt(nullptr, 5, nullptr, "a", nullptr), 5);
    EXPECT_STREQ(zelXmlIniGetText(nullptr, "d", nullptr, "a", nullptr), "d");
    EXPECT_EQ(zelXmlIniSetInt(nullptr, 5, nullptr, "a", nullptr), 0);
    EXPECT_EQ(zelXmlIniSetText(nullptr, "t", nullptr, "a", nullptr), 0);
    EXPECT_EQ(zelXmlIniGetFirstPos(nullptr, nullptr, "a", nullptr), nullptr);
    EXPECT_EQ(zelXmlIniGetNextPosCreate(nullptr, nullptr), nullptr);
    EXPECT_EQ(zelXmlIniSave(nullptr, "x"), ZEL_E_NULL_OBJECT);
    zelXmlIniDestroy(nullptr);
}

}  // namespace
