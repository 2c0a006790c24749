// Class-level tests of trace files and their sharing.
#include "trace/trace.h"
#include "trace_fixture.h"
#include "zel/zel_trace.h"

namespace {

using TraceShare = TraceFolder;

// The list is shared, so it is counted under its lock. Tests compare with a count taken at their
// start and so do not depend on the list being empty.
unsigned ListCount() {
    g_pFileList->Lock();
    unsigned n = g_pFileList->GetCount();
    g_pFileList->Unlock();
    return n;
}

TEST_F(TraceShare, RelativePathsOfOneFileShareOneEntry) {
    unsigned before = ListCount();
    CZelTrace a, b;
    ASSERT_EQ(a.Open("t.log", ZEL_TRACE_MODE_NEW, 0), 1);
    ASSERT_EQ(b.Open("sub/../t.log", ZEL_TRACE_MODE_APPEND, 0), 1);
    EXPECT_EQ(ListCount(), before + 1);
    ASSERT_EQ(a.GetTraceFile(), b.GetTraceFile());
    // The pointer is good only while someone has the file open: it is used after a.Close(),
    // because b still holds it, but not after b.Close().
    CZelTraceFile* file = a.GetTraceFile();
    EXPECT_EQ(file->GetOpenCount(), 2);
    EXPECT_EQ(std::string(file->GetName()), dir_ + "/t.log");

    a.Close();
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(file->GetOpenCount(), 1);
    EXPECT_TRUE(file->IsOpen());
    b.Printf("still open");
    b.Close();
    EXPECT_EQ(ListCount(), before) << "the last user removes the entry";
    EXPECT_EQ(Lines("t.log").size(), 1u);

    // Reopened, a closed object attaches again.
    ASSERT_EQ(a.Open("./t.log", ZEL_TRACE_MODE_APPEND, 0), 1);
    EXPECT_EQ(ListCount(), before + 1);
}

TEST_F(TraceShare, ReopeningLetsGoOfTheOldFile) {
    unsigned before = ListCount();
    CZelTrace a;
    ASSERT_EQ(a.Open("one.log", ZEL_TRACE_MODE_NEW, 0), 1);
    // Opening an open object lets go of its first file, so the list grows by one entry, not two.
    ASSERT_EQ(a.Open("two.log", ZEL_TRACE_MODE_NEW, 0), 1);
    EXPECT_EQ(ListCount(), before + 1);
    EXPECT_EQ(std::string(a.GetTraceFile()->GetName()), dir_ + "/two.log");
}

TEST_F(TraceShare, StandardOutputIsSharedAndNeverClosed) {
    CZelTrace a, b;
    ASSERT_EQ(a.Open(nullptr, ZEL_TRACE_MODE_NEW, 0), 1);
    // A null path and an empty one both mean standard output.
    ASSERT_EQ(b.Open("", ZEL_TRACE_MODE_NEW, 0), 1);
    EXPECT_EQ(a.GetTraceFile(), b.GetTraceFile());
    EXPECT_STREQ(a.GetTraceFile()->GetName(), "");
    a.Close();
    b.Close();
    EXPECT_NE(fflush(stdout), EOF);
}

TEST_F(TraceShare, FileThatCannotBeOpenedTakesNoOutput) {
    // A directory cannot be opened for writing.
    CZelTraceFile file;
    // Open returns 1 although the file did not open: it counts the user, who must still call
    // Close. IsOpen tells whether output goes anywhere.
    EXPECT_EQ(file.Open((dir_ + "/sub").c_str(), 0), 1);
    EXPECT_FALSE(file.IsOpen());
    file.Printf(0, "%s", "lost");
    file.WriteBin(0, "x", 1);
    EXPECT_EQ(file.GetOpenCount(), 1);
    EXPECT_EQ(file.Close(), 1);
    EXPECT_EQ(file.Open("x", 0), 0) << "closed by its last user";
}

TEST_F(TraceShare, HandleCheckRefusesOtherObjects) {
    class CZelOther : public CZelBase {
    public:
        // A valid object of another type, so only the type check can refuse it.
        CZelOther() : CZelBase(ZEL_TYPE_STREAM) {}
    } other;
    ZELOBJ* h = ZelToHandle(&other);
    EXPECT_EQ(zelTraceOpen(h, "t.log", 0, 0), 0);
    EXPECT_EQ(zelTraceCheckLevel(h, -5), 0);
    EXPECT_EQ(zelTraceDestroy(h), ZEL_E_INVALID_OBJECT);
    zelTracePrintf(h, "x");
    zelTraceEntry(h, "x");
    // The last two calls return nothing; the missing file shows they did nothing.
    EXPECT_FALSE(Exists("t.log"));
}

}  // namespace
