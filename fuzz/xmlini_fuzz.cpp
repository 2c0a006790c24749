// XML INI loading on any file content, then reads, writes and a save. No
// input may crash, hang or leak; a document that loads is saved and loads
// again into the same tree.
#include "xml/xmlini.h"

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Aborts instead of using assert, so a failed check still stops the fuzzer when NDEBUG is defined.
void Check(bool ok) {
    if (!ok) std::abort();
}

// The process id keeps fuzzers running side by side from overwriting each other's files.
std::string TempPath(const char* what) {
    return "/tmp/zel_xmlini_fuzz_" + std::to_string(getpid()) + "_" + what;
}

// Walks both trees in step, parent before children, without recursion, so deep nesting in the
// input cannot exhaust the stack here.
bool SameTree(const CZelXmlTree* a, const CZelXmlTree* b) {
    while (a && b) {
        if (a->m_nType != b->m_nType || std::strcmp(a->m_strName.GetPtr(), b->m_strName.GetPtr()) != 0 ||
            std::strcmp(a->m_strValue.GetPtr(), b->m_strValue.GetPtr()) != 0)
            return false;
        // The end flag is compared for elements only; a difference on other node types is
        // accepted.
        if (a->m_nType == ZEL_XMLNODE_ELEMENT && a->m_nHasEnd != b->m_nHasEnd) return false;
        const CZelXmlTree* ca = a->GetFirstChild();
        const CZelXmlTree* cb = b->GetFirstChild();
        if ((ca == nullptr) != (cb == nullptr)) return false;
        if (ca) {
            a = ca;
            b = cb;
            continue;
        }
        // With no child to enter, climb until a node has a next sibling. In
        // <r><a><b/></a><c/></r>, b has none, so the walk climbs to a and resumes at c. Reaching a
        // node without a parent ends it.
        for (;;) {
            const CZelXmlTree* na = a->GetNextSibling();
            const CZelXmlTree* nb = b->GetNextSibling();
            if ((na == nullptr) != (nb == nullptr)) return false;
            if (na) {
                a = na;
                b = nb;
                break;
            }
            a = a->GetParent();
            b = b->GetParent();
            if (!a->GetParent()) return !b->GetParent();
        }
    }
    return a == b;
}

// The status a class call returns or raises.
template <class F>
int StatusOf(F&& f) {
    // Only CZelException becomes a status; anything else thrown escapes and counts as a crash.
    try {
        return f();
    } catch (const CZelException& e) {
        return e.GetRC();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static const std::string input = TempPath("in.xml");
    static const std::string output = TempPath("out.xml");
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    CZelXmlIni ini;
    // Starts out invalid, so the check below also proves that a failed load sets the line.
    int line = -1;
    int rc = StatusOf([&] { return ini.Load(input.c_str(), &line); });
    if (rc != 0) {
        Check(rc < 0 && line >= 1);
        return 0;
    }

    // Saved and loaded again, the tree is the same.
    Check(StatusOf([&] { return ini.Save(output.c_str()); }) == 0);
    CZelXmlIni again;
    Check(StatusOf([&] { return again.Load(output.c_str(), nullptr); }) == 0);
    // Must run before the edits below, which change ini but not again.
    Check(SameTree(ini.GetRoot(), again.GetRoot()));

    // Reads and writes along the names the document has.
    CZelXmlTree* root = ini.GetRoot();
    while (root && root->m_nType != ZEL_XMLNODE_ELEMENT) root = root->GetNextSibling();
    if (root) {
        const char* top = root->m_strName.GetPtr();
        for (CZelXmlTree* child = root->GetFirstChild(); child; child = child->GetNextSibling()) {
            const char* name = child->m_strName.GetPtr();
            ini.GetInt(0, nullptr, top, name, nullptr);
            ini.GetText("", nullptr, top, name, nullptr);
            _ZELPOS* pos = ini.GetFirstPos(nullptr, top, name, nullptr);
            // The cap of 64 steps bounds the work for each child.
            for (int i = 0; pos && i < 64; ++i) pos = ini.GetNextPos(pos, 0);
        }
        ini.SetText("value", nullptr, top, "fuzzSection", "fuzzKey", nullptr);
        ini.SetInt(7, nullptr, top, "fuzzNumber", nullptr);
        // The default of 0 differs from 7, so a lost write cannot pass.
        Check(ini.GetInt(0, nullptr, top, "fuzzNumber", nullptr) == 7);
        ini.ClearOptionFlags(ZEL_XMLINI_ATTRIB_AS_VALUE);
        ini.SetText("x", nullptr, top, "fuzzElement", nullptr);
        Check(std::strcmp(ini.GetText("", nullptr, top, "fuzzElement", nullptr), "x") == 0);
        ini.GetNextPos(ini.GetFirstPos(nullptr, top, "fuzzElement", nullptr), 1);
    }
    // The status is ignored: after the edits, the save may fail but must not crash.
    StatusOf([&] { return ini.Save(output.c_str()); });
    return 0;
}
