// Running out of memory at every allocation in turn, through the exported
// functions of streams, properties and the XML family: the call that meets
// the failure reports -10 "Failed to allocate memory" (or its family's
// failure value with -10 as the last error), nothing crashes or leaks, and
// every call before the failure, and any call whose failure the library
// took up itself, gives exactly what it gives with memory to spare.
#include "zel.h"
#include "support/files.h"
#include "support/oom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Stands for "the function returned its failure value" (functions without
// a status: 0, a null pointer); the reason is then the last error.
const int kFailureValue = -100000;

// One run of a scenario with the n-th allocation failing. The first run
// fails nothing and records what every check sees; later runs compare with
// it as long as no call has failed.
class OomRun {
public:
    // The reference vector belongs to EachAllocationFails and outlives each OomRun: the recording
    // run fills it, and the later runs only read it.
    OomRun(ZelOom& oom, std::vector<std::string>& reference, bool recording)
        : _oom(oom), _reference(reference), _recording(recording) {}

    // Calls `f` (a status, or kFailureValue) with its allocations counted.
    int Status(const std::string& what, const std::function<int()>& f) {
        // A failure that an earlier call met and took up leaves Failed() true, so the state before
        // the call is kept. Only the call during which it turns true counts as the one that met
        // the failure; a later call that fails had memory to spare, and the check below reports
        // it.
        bool before = _oom.Failed();
        int rc = _oom.Call(f);
        bool metHere = _oom.Failed() && !before;
        // Only the first failing call is judged. The calls after it work on whatever that failure
        // left behind, so they may fail for other reasons. kFailureValue is negative, so functions
        // without a status come through here too.
        if (rc < 0 && !_broken) {
            _broken = true;
            EXPECT_TRUE(metHere) << what << " failed (" << rc << ") with memory to spare";
            // The text is copied before the next library call, as zelErrorGetText below is one as
            // well.
            std::string text = LastError();
            // With kFailureValue there is no status to look up, so the last error's text is the
            // only evidence of the reason and is compared with the literal words.
            if (rc == kFailureValue) {
                EXPECT_EQ(text, "Failed to allocate memory") << what;
            } else {
                EXPECT_EQ(rc, ZEL_E_NO_MEMORY) << what;
                EXPECT_EQ(text, zelErrorGetText(rc)) << what;
            }
        }
        // The caller gets the result even when it was judged a failure, so that a scenario can
        // skip the steps that need the missing object.
        return rc;
    }
    // A value for comparing with the first run's.
    void Check(const std::string& what, const std::string& value) {
        // Values are matched by position, not by `what`: the third Check of a later run is
        // compared with the third recorded value. A scenario must therefore make its checks in the
        // same order in every run that is still intact.
        if (_recording) {
            _reference.push_back(value);
        } else if (!_broken) {
            // Once a call has failed, differing values are expected and are not compared. The
            // bound is asserted first, so that an extra check does not index past the recorded
            // values.
            ASSERT_LT(_next, _reference.size()) << what;
            EXPECT_EQ(value, _reference[_next]) << what << " (a failure was taken up wrongly)";
        }
        ++_next;
    }
    bool Intact() const { return !_broken; }

private:
    static std::string LastError() {
        // The pointer stays null if the library sets none; an empty string then stands in, since
        // std::string must not be built from a null pointer.
        const char* text = nullptr;
        zelGetLastError(&text, nullptr, nullptr);
        return text ? text : "";
    }

    ZelOom& _oom;
    std::vector<std::string>& _reference;
    bool _recording;
    // Set by the first failing call and never cleared, which ends all comparing for this run.
    bool _broken = false;
    size_t _next = 0;
};

// Runs `scenario` once with memory to spare, then with allocation 1, 2, ...
// failing until a run meets no failure.
void EachAllocationFails(const std::function<void(OomRun&)>& scenario) {
    // One vector serves all runs of a scenario. The first run must stay intact, or the recorded
    // values would come from a scenario that went wrong, hence the fatal assertion before the
    // loop.
    std::vector<std::string> reference;
    ZelOom oom;
    {
        OomRun first(oom, reference, true);
        scenario(first);
        ASSERT_TRUE(first.Intact());
    }
    // Taken before any failure is armed, so it is the number of allocations with memory to spare.
    long total = oom.Count();
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        oom.FailNth(n);
        OomRun run(oom, reference, false);
        scenario(run);
        // A run that meets no failure shows that n has passed the last allocation. With 12
        // allocations, n = 1 to 12 fail in turn and n = 13 ends the loop, after being compared in
        // full with the reference. Nonfatal failures do not stop the loop, so one pass can report
        // several allocations.
        if (!oom.Failed() || testing::Test::HasFatalFailure()) break;
        // Taking up a failure may cost extra allocations, so n may exceed total, but only by 1000.
        // Without the bound, a library that allocated more in each run would keep the loop going
        // forever.
        ASSERT_LE(n, total + 1000) << "more allocations than with memory to spare";
    }
    oom.FailNth(0);
    // Guards against an empty success: if the library's allocations were not counted, the loop
    // would end at once and nothing would have been tested.
    EXPECT_GT(total, 5);
    testing::Test::RecordProperty("allocations", static_cast<int>(total));
}

// The pointer list ends with a null pointer; the lengths have an entry only for the one delimiter
// before it.
const int kDelimiterLengths[] = {1};
const char* kDelimiters[] = {"\n", nullptr};

TEST(OutOfMemory, Streams) {
    ZelScratchDir dir;
    const std::string copy = dir / "copy.bin", appended = dir / "appended.bin";
    // The letters repeat every 26 bytes, so misplaced bytes show in most cases. The only newline
    // is at offset 250, for the delimiter search.
    std::string data(300, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    data[250] = '\n';
    EachAllocationFails([&](OomRun& r) {
        // Written anew for each run; otherwise the appended text would pile up from run to run and
        // never match the reference.
        ZelWriteFile(appended, "head:");
        ZELOBJ* s = nullptr;
        // The stream keeps 64 bytes in memory. The first write of 40 fits, the second makes 80 and
        // crosses the limit, and the third brings it to 280; the page adds the last 20 of the 300
        // bytes.
        if (r.Status("create", [&] { return zelStreamCreate(&s, 64, dir.path().c_str(), nullptr, 0); }) != 0) return;
        r.Status("write to memory", [&] { return zelStreamWrite(s, data.data(), 40); });
        r.Status("write that spills", [&] { return zelStreamWrite(s, data.data() + 40, 40); });
        r.Status("write past the limit", [&] { return zelStreamWrite(s, data.data() + 80, 200); });
        ZELOBJ* page = nullptr;
        if (r.Status("new page", [&] { return zelStreamNewPageCopy(s, &page, data.data() + 280, 20); }) == 0 &&
            r.Status("write page", [&] { return zelStreamWritePage(s, page); }) != 0)
            zelStreamDeletePage(s, page);  // a page not taken over stays the caller's
        unsigned size = 0;
        r.Status("size", [&] { return zelStreamGetSize(s, &size); });
        r.Check("size", std::to_string(size));

        std::string back(size, '\0');
        unsigned got = 0;
        r.Status("seek", [&] { return zelStreamSeek(s, 0, 0); });
        // The size is 0 when the size call failed; the read is then skipped and got stays 0, so
        // the check below takes an empty string.
        r.Status("read", [&] { return size ? zelStreamRead(s, &back[0], size, &got) : 0; });
        r.Check("read", back.substr(0, got));
        int index = -2;
        unsigned length = 0;
        // Starting at 3 makes the search depend on the position: 247 bytes lie between there and
        // the newline at 250.
        r.Status("seek", [&] { return zelStreamSeek(s, 3, 0); });
        r.Status("delimiter search", [&] {
            return zelStreamGetDelimitedLength(s, kDelimiters, kDelimiterLengths, &index, &length);
        });
        r.Check("delimiter", std::to_string(index) + " " + std::to_string(length));
        r.Status("seek", [&] { return zelStreamSeek(s, 0, 0); });
        ZELOBJ* view = nullptr;
        if (r.Status("read page", [&] { return zelStreamReadPage(s, &view); }) == 0) {
            void* p = nullptr;
            unsigned n = 0;
            r.Status("page info", [&] { return zelStreamPageGetInfo(view, &p, &n); });
            r.Check("page", std::string(static_cast<char*>(p), n));
        }
        r.Status("copy", [&] { return zelStreamToFile(s, copy.c_str(), 0); });
        r.Status("append", [&] { return zelStreamToFile(s, appended.c_str(), 1); });
        // Check would not compare after a failure anyway; the guard also avoids reading files that
        // a failed copy may not have written.
        if (r.Intact()) {
            r.Check("copy", ZelReadFile(copy));
            r.Check("appended", ZelReadFile(appended));
        }
        r.Status("cut", [&] { return zelStreamSetSize(s, 10); });
        r.Status("flush", [&] { return zelStreamFlush(s); });
        r.Status("destroy", [&] { return zelStreamDestroy(s); });
        // Spill files go to the same folder, so after the destroy only copy.bin and appended.bin
        // may be there. A third file would be a spill file left behind.
        std::vector<std::string> files = dir.Files();
        EXPECT_LE(files.size(), 2u) << "left: " << testing::PrintToString(files);
    });
}

int ConnectOk(ZELOBJ*, ZELOBJ*) { return 0; }
int DisconnectOk(ZELOBJ*) { return 0; }
// A connection serves here merely as an object to hang properties on; its callbacks just report
// success.
ZEL_CONNECTION_VTABLE g_connection = {nullptr, ConnectOk, DisconnectOk};

TEST(OutOfMemory, Properties) {
    EachAllocationFails([&](OomRun& r) {
        ZELOBJ* obj = nullptr;
        if (r.Status("create", [&] { return zelConnectionCreate(&obj, &g_connection); }) != 0) return;
        // Ten properties from 1000 on. The calls below use 1000 and 1005 as integers, 1001 and
        // 1006 as texts and 1002 as binary; the last five kinds are the first five with 0x8000
        // added, and those are set with a nonzero index.
        static const int kinds[] = {1, 2, 3, 4, 5, 0x8001, 0x8002, 0x8003, 0x8004, 0x8005};
        r.Status("property set", [&] { return zelObjectNewPropColl(obj, 1000, 10, kinds); });
        static const ZEL_PROPNAME_ENTRY names[] = {{1000, "Number"}, {1001, "Words"}};
        r.Status("names", [&] { return zelObjectNewPropNameLookup(obj, names, 2); });
        r.Status("integer", [&] { return zelPropertySetInteger(obj, 1000, 0, 42); });
        r.Status("text", [&] { return zelPropertySetText(obj, 1001, 0, "a text long enough to need its own block", 0); });
        const unsigned char bytes[] = {1, 2, 3, 0, 5};
        r.Status("binary", [&] { return zelPropertySetBinary(obj, 1002, 0, bytes, sizeof bytes); });
        r.Status("indexed text", [&] { return zelPropertySetText(obj, 1006, 7, "seventh", 0); });
        r.Status("indexed integer", [&] { return zelPropertySetInteger(obj, 1005, 3, 9); });
        // This text is read back below through property 1.
        r.Status("error", [&] { return zelObjectSetError(obj, -13, "lost the line"); });

        int value = 0;
        r.Status("get integer", [&] { return zelPropertyGetInteger(obj, 1000, 0, &value); });
        r.Check("integer", std::to_string(value));
        const char* text = nullptr;
        unsigned len = 0;
        r.Status("get text", [&] { return zelPropertyGetText(obj, 1006, 7, &text, &len); });
        r.Check("text", text ? std::string(text, len) : "(null)");
        unsigned count = 0;
        r.Status("count", [&] { return zelPropertyGetCount(obj, 1006, &count); });
        r.Check("count", std::to_string(count));
        r.Status("get error text", [&] { return zelPropertyGetText(obj, 1, 0, &text, &len); });
        r.Check("error text", text ? std::string(text, len) : "(null)");
        r.Status("destroy", [&] { return zelObjectDestroy(obj); });
    });
}

TEST(OutOfMemory, XmlTrees) {
    // The document mixes both quote styles, an entity, a comment, an empty element and nesting, so
    // that allocations for different kinds of content get their turn to fail.
    const std::string doc =
        "<?xml version=\"1.0\"?>\n<config a=\"1\" b='two'>\n  <item id=\"x\">text &amp; more</item>\n"
        "  <!-- note -->\n  <empty/>\n  <nested><deep>value</deep></nested>\n</config>\n";
    EachAllocationFails([&](OomRun& r) {
        ZELXML* xml = nullptr;
        if (r.Status("create", [&] { return zelXmlCreate(&xml); }) != 0) return;
        r.Status("parse", [&] { return zelXmlParse(xml, doc.data(), static_cast<unsigned>(doc.size()), 0); });
        ZELXMLELEM* root = nullptr;
        // The root comes back as a pointer without a status, so null is turned into kFailureValue.
        // After a failed parse the run is already broken, and a missing root is then not judged
        // again.
        r.Status("root", [&] {
            root = zelXmlGetRoot(xml);
            return root ? 0 : kFailureValue;
        });
        ZELXMLELEM* added = nullptr;
        if (root && r.Status("new child", [&] { return zelXmlNewAsLastChild(&added, root); }) == 0) {
            r.Status("name", [&] { return zelXmlSetElemName(added, "added"); });
            r.Status("value", [&] { return zelXmlSetElemValue(added, "a value"); });
        }
        ZELSTR* out = nullptr;
        // The output string has its own lifetime inside this block; the tree is destroyed below
        // whether or not the string could be made.
        if (r.Status("string", [&] { return zelStrCreate(&out); }) == 0) {
            r.Status("generate", [&] { return zelXmlGenerate(xml, out, 1, 0); });
            r.Check("generated", zelStrGetPtr(out));
            zelStrDestroy(out);
        }
        zelXmlDestroy(xml);
    });
}

TEST(OutOfMemory, XmlIniAndIniFiles) {
    ZelScratchDir dir;
    const std::string xmlPath = dir / "settings.xml", iniPath = dir / "settings.ini";
    EachAllocationFails([&](OomRun& r) {
        ZELXMLINI* x = nullptr;
        if (r.Status("create", [&] { return zelXmlIniCreate(&x); }) == 0) {
            r.Status("set text", [&] {
                // The setters return 1 for success, unlike the save and load of this family, which
                // give a status; anything else becomes kFailureValue. The null pointer ends the
                // list of path names.
                return zelXmlIniSetText(x, "alpha", nullptr, "config", "main", "name", nullptr) == 1 ? 0
                                                                                                     : kFailureValue;
            });
            r.Status("set int", [&] {
                return zelXmlIniSetInt(x, 7, nullptr, "config", "main", "count", nullptr) == 1 ? 0 : kFailureValue;
            });
            r.Status("save", [&] { return zelXmlIniSave(x, xmlPath.c_str()); });
            zelXmlIniDestroy(x);
        }
        // A new object makes the values come from the file and not from memory. If the save
        // failed, the file may be an earlier run's, but the run is then broken and its values are
        // not compared.
        if (r.Status("create again", [&] { return zelXmlIniCreate(&x); }) == 0) {
            r.Status("load", [&] { return zelXmlIniLoad(x, xmlPath.c_str(), nullptr); });
            r.Check("xml ini text", zelXmlIniGetText(x, "<none>", nullptr, "config", "main", "name", nullptr));
            r.Check("xml ini int", std::to_string(zelXmlIniGetInt(x, -1, nullptr, "config", "main", "count", nullptr)));
            zelXmlIniDestroy(x);
        }

        ZELINI* ini = nullptr;
        if (r.Status("ini create", [&] { return zelIniCreate(&ini); }) == 0) {
            r.Status("ini set text", [&] {
                return zelIniSetText(ini, "main", "name", "alpha") == 1 ? 0 : kFailureValue;
            });
            r.Status("ini set int", [&] { return zelIniSetInt(ini, "other", "count", 7) == 1 ? 0 : kFailureValue; });
            r.Status("ini save", [&] { return zelIniSave(ini, iniPath.c_str()) == 1 ? 0 : kFailureValue; });
            zelIniDestroy(ini);
        }
        if (r.Status("ini create again", [&] { return zelIniCreate(&ini); }) == 0) {
            r.Status("ini load", [&] { return zelIniLoad(ini, iniPath.c_str()) == 1 ? 0 : kFailureValue; });
            ZELSTR* out = nullptr;
            if (r.Status("string", [&] { return zelStrCreate(&out); }) == 0) {
                const char* got = nullptr;
                r.Status("ini get text", [&] {
                    got = zelIniGetText(ini, "main", "name", "<none>", out);
                    return got ? 0 : kFailureValue;
                });
                // Checked before the output string is destroyed, since the text may live in it.
                r.Check("ini text", got ? got : "(null)");
                zelStrDestroy(out);
            }
            r.Check("ini int", std::to_string(zelIniGetInt(ini, "other", "count", -1)));
            zelIniDestroy(ini);
        }
    });
}

}  // namespace
