// The element tree, document copies and the XML INI tree dump, at class level.
#include "xml/xml.h"
#include "xml/xmlini.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Prints the given node and the siblings after it, not the ones before, and recurses into
// children. A value follows "=" when it isn't empty, so a nameless text node shows as "=t" and <a
// x='1'><b>t</b></a> becomes "a{x=1 b{=t}}". It uses a stack frame per level, so it suits small
// trees.
std::string Dump(const CZelXmlTree* node) {
    std::string s;
    for (; node; node = node->GetNextSibling()) {
        if (!s.empty()) s += ' ';
        s += node->m_strName.GetPtr();
        if (*node->m_strValue.GetPtr()) s += std::string("=") + node->m_strValue.GetPtr();
        if (const CZelXmlTree* child = node->GetFirstChild()) s += "{" + Dump(child) + "}";
    }
    return s;
}

// The returned node belongs to the parent's tree. Callers keep the pointer but never delete it.
CZelXmlTree* Add(CZelXmlTree* parent, const char* name) {
    CZelXmlTree* node = parent->NewAsLastChild();
    Copy(node->m_strName, name);
    return node;
}

// Returns the code of the CZelException that the call throws, or 0 if it returns normally. The
// function name is stored only on a throw, so callers set it to null first. They read it after the
// exception object is gone, which relies on GetFunc naming a string that outlives that object.
int RaisedBy(void (*call)(), const char** function) {
    try {
        call();
    } catch (const CZelException& e) {
        *function = e.GetFunc();
        return e.GetRC();
    }
    return 0;
}

// parent{a{a1 a2} b c}
struct Sample {
    Sample() {
        Copy(parent.m_strName, "parent");
        a = Add(&parent, "a");
        Add(a, "a1");
        // Only a2 has a value, so a copy that drops values shows up in the dump as "a2" instead of
        // "a2=v".
        Copy(Add(a, "a2")->m_strValue, "v");
        b = Add(&parent, "b");
        Add(&parent, "c");
    }
    // Held by value: the nodes that a and b point to live inside this tree and die with it.
    CZelXmlTree parent;
    CZelXmlTree* a;
    CZelXmlTree* b;
};

// Later tests lean on these defaults: with has-end at 1, a new empty node is generated as
// <before></before>.
TEST(XmlTree, NewNodeDefaults) {
    CZelXmlTree t;
    EXPECT_EQ(t.m_nType, 1);
    EXPECT_EQ(t.m_nHasEnd, 1);
    EXPECT_EQ(t.GetParent(), nullptr);
    EXPECT_EQ(t.GetFirstChild(), nullptr);
    EXPECT_EQ(t.GetNextSibling(), nullptr);
    EXPECT_EQ(t.GetPrevSibling(), nullptr);
}

TEST(XmlTree, CopiesAreDeepAndIndependent) {
    Sample s;
    CZelXmlTree copy(s.parent);
    EXPECT_EQ(Dump(&copy), "parent{a{a1 a2=v} b c}");
    // The source changes in two ways after the copy, a new name and a new child, and neither may
    // reach the copy.
    Copy(s.a->GetFirstChild()->m_strName, "changed");
    s.b->NewAsLastChild();
    EXPECT_EQ(Dump(&copy), "parent{a{a1 a2=v} b c}");
    // The copied children must point up to the new top node, not to the one they were copied from.
    EXPECT_EQ(copy.GetFirstChild()->GetParent(), &copy);

    // A second argument of 0 copies the node alone and leaves its children behind.
    CZelXmlTree dataOnly(s.parent, 0);
    EXPECT_EQ(Dump(&dataOnly), "parent");
}

TEST(XmlTree, CopyRunsKeepTheirOrder) {
    Sample s;
    CZelXmlTree target;
    Copy(target.m_strName, "t");
    Add(&target, "old");
    // b and every sibling after it, before the existing children.
    target.CopyAsFirstChild(*s.b);
    EXPECT_EQ(Dump(&target), "t{b c old}");
    // a with its subtree and its followers, right after b.
    target.GetFirstChild()->CopyAfter(*s.a);
    // The source run is a b c and the target was b c old. Inserting after the first b gives b,
    // then a b c, then the remaining c old.
    EXPECT_EQ(Dump(&target), "t{b a{a1 a2=v} b c c old}");
    EXPECT_EQ(Dump(&s.parent), "parent{a{a1 a2=v} b c}");
}

// The source run has to be settled before the first copy is linked in. Otherwise the copying would
// walk on into its own output, see a longer run than the caller asked for and perhaps never end.
TEST(XmlTree, CopyRunsThatOverlapTheirTarget) {
    Sample s;
    // b c copied right after b itself, and the whole run a b c in front of
    // a's children.
    s.b->CopyAfter(*s.b);
    EXPECT_EQ(Dump(&s.parent), "parent{a{a1 a2=v} b b c c}");
    // The run is now a b b c c and lands inside a itself, between a1 and a2. The inner a must show
    // a's children as they were before the call, a1 a2.
    s.a->GetFirstChild()->CopyAfter(*s.a);
    EXPECT_EQ(Dump(s.a), "a{a1 a{a1 a2=v} b b c c a2=v} b b c c");
    // The siblings are a b b c c, so two steps from the first b lead to the first c, which is the
    // copied one. The original c follows it and is the trailing " c" in the dump below.
    CZelXmlTree* c = s.b->GetNextSibling()->GetNextSibling();
    c->CopyAsFirstChild(*s.a->GetFirstChild());
    EXPECT_EQ(Dump(c), "c{a1 a{a1 a2=v} b b c c a2=v} c");
}

TEST(XmlTree, AdoptingDetachedTrees) {
    Sample s;
    std::unique_ptr<CZelXmlTree> first(new CZelXmlTree);
    Copy(first->m_strName, "first");
    s.parent.AddAsFirstChild(*first);
    // Release comes after the adopting call: if that call threw, the unique_ptr would still own
    // the node and free it.
    CZelXmlTree* adopted = first.release();
    EXPECT_EQ(adopted->GetParent(), &s.parent);

    std::unique_ptr<CZelXmlTree> next(new CZelXmlTree);
    Copy(next->m_strName, "next");
    s.b->AddAfter(*next);
    next.release();
    EXPECT_EQ(Dump(&s.parent), "parent{first a{a1 a2=v} b next c}");

    // A node that already has a parent cannot be adopted again.
    try {
        s.parent.AddAsFirstChild(*s.b);
        FAIL();
    } catch (const CZelException& e) {
        EXPECT_EQ(e.GetRC(), ZEL_E_NOT_TOP_LEVEL);
        EXPECT_STREQ(e.GetFunc(), "CZelTree::AddAsFirstChild");
    }
    try {
        s.a->AddAfter(*s.b);
        FAIL();
    } catch (const CZelException& e) {
        EXPECT_EQ(e.GetRC(), ZEL_E_NOT_TOP_LEVEL);
    }
    // A refused adoption leaves the tree as it was, with b still in its old place.
    EXPECT_EQ(Dump(&s.parent), "parent{first a{a1 a2=v} b next c}");

    // A tree cannot be adopted into itself.
    try {
        // The top node has no parent, so the top-level check alone would let it through. It is an
        // ancestor of b, though, and linking it below itself would make a cycle, hence a different
        // error code.
        s.b->AddAfter(s.parent);
        FAIL();
    } catch (const CZelException& e) {
        EXPECT_EQ(e.GetRC(), ZEL_E_INVALID_ARGUMENT);
    }
    try {
        s.b->AddAsFirstChild(s.parent);
        FAIL();
    } catch (const CZelException& e) {
        EXPECT_EQ(e.GetRC(), ZEL_E_INVALID_ARGUMENT);
        EXPECT_STREQ(e.GetFunc(), "CZelTree::AddAsFirstChild");
    }
}

TEST(XmlTree, SiblingsOfANodeWithoutParent) {
    // Each entry asks for a sibling of a node that has no parent, which would make a second
    // top-level node. The lambdas capture nothing and so convert to plain function pointers.
    static const struct {
        void (*call)();
        const char* function;
    } cases[] = {
        {[] { CZelXmlTree().NewAfter(); }, "CZelTree::NewAfter"},
        {[] { CZelXmlTree().NewBefore(); }, "CZelTree::NewBefore"},
        {[] {
             CZelXmlTree t, other;
             t.CopyAfter(other);
         },
         "CZelTree::CopyAfter"},
        {[] {
             CZelXmlTree t;
             // The adoption fails, so the unique_ptr keeps the node and frees it while the
             // exception unwinds.
             std::unique_ptr<CZelXmlTree> other(new CZelXmlTree);
             t.AddAfter(*other);
         },
         "CZelTree::AddAfter"},
    };
    for (const auto& c : cases) {
        const char* function = nullptr;
        EXPECT_EQ(RaisedBy(c.call, &function), ZEL_E_ONE_TOP_LEVEL) << c.function;
        EXPECT_STREQ(function, c.function);
    }
}

// At 200000 levels, a copy or destructor that called itself for each level would be likely to run
// out of stack. Both documents are destroyed at the end of the scope, which covers the destructor.
TEST(XmlTree, DeepTreesCopyAndDieWithoutRecursion) {
    const int depth = 200000;
    CZelXml doc;
    CZelXmlTree* node = doc.NewRoot();
    for (int i = 0; i < depth; ++i) node = node->NewAsFirstChild();
    Copy(node->m_strValue, "bottom");

    CZelXml copy(doc);
    // The walk is a loop because Dump recurses. The root counts as level 0, so the bottom node is
    // reached after exactly depth steps.
    const CZelXmlTree* walk = copy.GetRoot();
    int levels = 0;
    while (const CZelXmlTree* child = walk->GetFirstChild()) {
        walk = child;
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_STREQ(walk->m_strValue.GetPtr(), "bottom");
}

TEST(XmlDocument, CopyTakesTheTreeNotTheParseState) {
    CZelXml doc;
    const char text[] = "<a x='1'><b>t</b></a>";
    ASSERT_EQ(doc.Parse(text, sizeof text - 1, 0), 0);
    CZelXml copy(doc);
    EXPECT_EQ(Dump(copy.GetRoot()), "a{x=1 b{=t}}");
    EXPECT_EQ(copy.GetErrPos(), 0);
    // Emptying the source before the copy is generated shows that the copy needs nothing from the
    // source's memory.
    doc.Empty();
    EXPECT_EQ(doc.GetRoot(), nullptr);
    CZelString<char> out;
    copy.Generate(out, 0, 0);
    // The attribute was read in single quotes and is written in double quotes. The tests that
    // compare output with input byte by byte therefore use double quotes in their input.
    EXPECT_STREQ(out.GetPtr(), "<a x=\"1\"><b>t</b></a>");
}

// Each parse builds in the memory of the one before; texts larger than any
// block and many small nodes take turns.
TEST(XmlDocument, ParsesReuseTheirMemory) {
    // 5u << 20 is 5242880 bytes, and the big text holds this string twice.
    const std::string huge(5u << 20, 'h');
    std::string many = "<r>";
    // An element, an attribute and a text node per round make 60000 nodes below the root.
    for (int i = 0; i < 20000; ++i) many += "<e a=\"" + std::to_string(i) + "\">t</e>";
    many += "</r>";
    const std::string big = "<r><e>" + huge + "</e><f>" + huge + "</f></r>";

    CZelXml doc;
    const std::string* texts[] = {&many, &big, &many, &big};
    for (const std::string* text : texts) {
        ASSERT_EQ(doc.Parse(text->data(), static_cast<unsigned>(text->size()), 0), 0);
        CZelString<char> out;
        doc.Generate(out, 0, 0);
        // The length is compared first, so memcmp can't read past a shorter output.
        EXPECT_TRUE(out.GetLen() == text->size() && std::memcmp(out.GetPtr(), text->data(), text->size()) == 0);
    }
    doc.Empty();
    EXPECT_EQ(doc.GetRoot(), nullptr);
}

// A parsed tree is built in the document's arena and normally dies with it
// in one piece; nodes changed or added through the tree functions, however
// deep, take memory of their own and are freed one by one (a leak would
// show in the sanitizer build). Reading the empty fields of parsed nodes
// takes no memory at all.
TEST(XmlDocument, ChangesInsideAParsedTreeAreFreed) {
    const char text[] = "<r><a x='1'><b>t<c/></b></a><d/></r>";
    CZelXml doc;
    // There is no Empty between the rounds, so the next Parse has to drop the changed tree. The
    // last one is dropped by the Empty after the loop.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(doc.Parse(text, sizeof text - 1, 0), 0);
        CZelXmlTree* a = doc.GetRoot()->GetFirstChild();
        CZelXmlTree* x = a->GetFirstChild();
        CZelXmlTree* b = x->GetNextSibling();
        CZelXmlTree* t = b->GetFirstChild();
        // The text t is a node of its own, which makes c its sibling and not the first child of b.
        CZelXmlTree* c = t->GetNextSibling();
        EXPECT_STREQ(t->m_strName.GetPtr(), "");
        EXPECT_STREQ(b->m_strValue.GetPtr(), "");

        x->SetValue("a value too long for the text it replaces");
        c->SetName(L"wide");
        c->m_nHasEnd = 1;
        doc.GetRoot()->GetLastChild()->m_nHasEnd = 1;
        t->NewAfter()->SetName("after");
        t->NewBefore()->SetName("before");
        c->NewAsFirstChild()->SetName("first");
        c->NewAsLastChild()->SetName("last");
        std::unique_ptr<CZelXmlTree> adopted(new CZelXmlTree);
        adopted->SetName("adopted");
        adopted->NewAsLastChild()->SetName("inner");
        // The adopted pair was built outside the document and goes in right after c, so it also
        // belongs to the run copied from c below.
        c->AddAfter(*adopted.release());
        // b is the last child of a, so the run is b alone. Its copy carries the changes made so
        // far and becomes the second <b> in the output.
        b->CopyAfter(*b);
        doc.GetRoot()->GetLastChild()->CopyAsFirstChild(*c);

        CZelString<char> out;
        doc.Generate(out, 0, 0);
        EXPECT_STREQ(out.GetPtr(),
                     "<r><a x=\"a value too long for the text it replaces\"><b><before></before>t<after></after>"
                     "<wide><first></first><last></last></wide><adopted><inner></inner></adopted></b>"
                     "<b><before></before>t<after></after><wide><first></first><last></last></wide>"
                     "<adopted><inner></inner></adopted></b></a>"
                     "<d><wide><first></first><last></last></wide><adopted><inner></inner></adopted></d></r>");
    }
    doc.Empty();
    EXPECT_EQ(doc.GetRoot(), nullptr);
}

// Released blocks wait for the next document of any thread; documents made,
// parsed and destroyed on several threads at once each get blocks of their
// own and read back what they parsed.
TEST(XmlDocument, DocumentsOnManyThreadsShareReleasedMemory) {
    std::string text = "<r>";
    for (int i = 0; i < 40000; ++i) text += "<e a=\"" + std::to_string(i) + "\">t" + std::to_string(i) + "</e>";
    text += "</r>";
    // The threads only count failures, and the one assertion runs after the join. The counter is
    // atomic because several threads may raise it at once.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 4; ++round) {
                // A new document per round is destroyed at the end of that round, so blocks are
                // given back while other threads are still parsing.
                std::unique_ptr<CZelXml> doc(new CZelXml);
                CZelString<char> out;
                if (doc->Parse(text.data(), static_cast<unsigned>(text.size()), 0) != 0) {
                    ++failures;
                    continue;
                }
                doc->Generate(out, 0, 0);
                if (out.GetLen() != text.size() || std::memcmp(out.GetPtr(), text.data(), text.size()) != 0)
                    ++failures;
            }
        });
    }
    // The threads hold text and failures by reference, so they must end before these go out of
    // scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(XmlIniDump, PrintTree) {
    CZelXmlIni ini;
    const char text[] = "<cfg><db port='5432'>localhost</db><x/></cfg>";
    ASSERT_EQ(ini.Parse(text, sizeof text - 1, 0), 0);
    testing::internal::CaptureStdout();
    // The 2 is the indent of the first line. Each level adds one blank, and an element's
    // attributes and text are printed one level below it, the text under the label Value.
    CZelXmlIni::PrintTree(ini.GetRoot(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  +cfg\n"
              "   +db\n"
              "    port = 5432\n"
              "    Value = localhost\n"
              "   +x\n");
    testing::internal::CaptureStdout();
    CZelXmlIni::PrintTree(nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
