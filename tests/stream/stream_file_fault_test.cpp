// Streams whose spill files and copies fail, one file call after the other:
// the failing call reports it, the stream keeps every byte it had, the
// target of a copy stays as it was, no descriptor or file is left behind,
// and the same operation succeeds once the file works again.
#include "zel.h"
#include "support/file_faults.h"
#include "support/files.h"
#include "support/last_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::string Pattern(size_t from, size_t count) {
    std::string s(count, '\0');
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>('a' + (from + i) * 7 % 26);
    return s;
}

// The whole stream, read with the file working; its position is kept.
std::string Content(ZELOBJ* s) {
    ZelFileFaults::Pause pause;
    unsigned size = 0, pos = 0, got = 0;
    zelStreamGetSize(s, &size);
    zelStreamTell(s, &pos);
    std::string all(size, '\0');
    if (zelStreamSeek(s, 0, 0) != ZEL_OK) return "<seek failed>";
    if (size && zelStreamRead(s, &all[0], size, &got) != ZEL_OK) return "<read failed>";
    if (got != size) return "<short read>";
    zelStreamSeek(s, static_cast<long>(pos), 0);
    return all;
}

// One step of a stream's life: what it does, the statuses it may report
// when a file call fails, and the content the stream holds once it is done.
struct Step {
    const char* what;
    std::vector<int> statuses;
    std::function<int(ZELOBJ*)> run;
    std::string after;
};

const unsigned kLimit = 64;
const size_t kBig = 300000;  // more than the read-ahead block holds
const size_t kFile = 180 + kBig;  // the file part before the flush

// The stream's bytes: a line feed near the end, in the memory part.
const std::string& All() {
    static const std::string all = Pattern(0, 180 + kBig + 30) + "\n" + Pattern(0, 29);
    return all;
}

// Writes that spill (part by part, then requests larger than the limit that
// go straight to the file), reads back through the file part (one large
// read, a delimiter search over more than one read-ahead block, a page of
// the whole file part), a flush and a cut. Each read checks what it reads.
std::vector<Step> SpillAndReadBack() {
    const std::string& all = All();
    const size_t file = kFile;
    auto write = [&all](size_t from, size_t count) {
        return [&all, from, count](ZELOBJ* s) { return zelStreamWrite(s, all.data() + from, static_cast<unsigned>(count)); };
    };
    const std::vector<int> writeFails = {ZEL_E_FILE_OPEN, ZEL_E_FILE_WRITE};
    const std::vector<int> readFails = {ZEL_E_FILE_READ};
    return {
        {"write 40 (memory)", writeFails, write(0, 40), all.substr(0, 40)},
        {"write 40 (spills the first 40)", writeFails, write(40, 40), all.substr(0, 80)},
        {"write 100 (spills, then straight to the file)", writeFails, write(80, 100), all.substr(0, 180)},
        {"write a large block (straight to the file)", writeFails, write(180, kBig), all.substr(0, file)},
        {"write 60 (memory)", writeFails, write(file, 60), all},
        {"read everything from the start", readFails,
         [&all](ZELOBJ* s) {
             std::string back(all.size(), '\0');
             unsigned got = 0;
             int rc = zelStreamSeek(s, 0, 0);
             if (rc == ZEL_OK) rc = zelStreamRead(s, &back[0], static_cast<unsigned>(back.size()), &got);
             if (rc == ZEL_OK) {
                 EXPECT_TRUE(back.substr(0, got) == all) << "the bytes read back differ";
             }
             return rc;
         },
         all},
        {"delimiter search through the file part", readFails,
         [&all](ZELOBJ* s) {
             const char* delimiters[] = {"\n", nullptr};
             const int lengths[] = {1};
             int index = -2;
             unsigned length = 0;
             int rc = zelStreamSeek(s, 5, 0);
             if (rc == ZEL_OK) rc = zelStreamGetDelimitedLength(s, delimiters, lengths, &index, &length);
             if (rc == ZEL_OK) {
                 EXPECT_EQ(index, 0);
                 EXPECT_EQ(length, all.find('\n') - 5);
             }
             return rc;
         },
         all},
        {"a page of the file part", readFails,
         [&all](ZELOBJ* s) {
             ZELOBJ* page = nullptr;
             int rc = zelStreamSeek(s, 0, 0);
             if (rc == ZEL_OK) rc = zelStreamReadPage(s, &page);
             if (rc == ZEL_OK) {
                 void* data = nullptr;
                 unsigned size = 0;
                 EXPECT_EQ(zelStreamPageGetInfo(page, &data, &size), ZEL_OK);
                 EXPECT_TRUE(std::string(static_cast<char*>(data), size) == all.substr(0, kFile))
                     << "the page differs";
             }
             return rc;
         },
         all},
        {"flush (spills the rest)", writeFails, [](ZELOBJ* s) { return zelStreamFlush(s); }, all},
        {"cut to 100 bytes", {}, [](ZELOBJ* s) { return zelStreamSetSize(s, 100); }, all.substr(0, 100)},
    };
}

bool Allowed(const std::vector<int>& statuses, int rc) {
    for (int s : statuses)
        if (s == rc) return true;
    return false;
}

void RunSteps(ZelFileFaults& faults, ZelFault fault, const ZelScratchDir& dir, long& runs) {
    const std::vector<Step> steps = SpillAndReadBack();
    int descriptors = ZelOpenDescriptors();
    runs = ZelEachFileFault(faults, fault, [&](long n) {
        SCOPED_TRACE("call " + std::to_string(n) + " fails");
        ZELOBJ* s = nullptr;
        ASSERT_EQ(zelStreamCreate(&s, kLimit, dir.path().c_str(), nullptr, 0), ZEL_OK);
        std::string before;
        int reported = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            int rc = step.run(s);
            if (rc != ZEL_OK) {
                // The one failure: the step says so, and the stream still
                // holds what it held before the step.
                faults.Disarm();
                ++reported;
                EXPECT_TRUE(faults.Failed()) << "status " << rc << " without a failed call";
                EXPECT_FALSE(ZelFaultIsRecovered(fault, faults.FailedCall()))
                    << faults.FailedCall() << " should have been taken up again";
                EXPECT_TRUE(Allowed(step.statuses, rc)) << "status " << rc << " after " << faults.FailedCall();
                EXPECT_NE(ZelRaisedBy(rc), "Not available");
                EXPECT_TRUE(Content(s) == before) << "the stream changed";
                // The same step succeeds now.
                rc = step.run(s);
                EXPECT_EQ(rc, ZEL_OK) << "again after the failure";
                EXPECT_TRUE(Content(s) == step.after) << "the stream differs after the step";
            }
            // (Checked between steps only after a failure: reading the
            // stream fills its read-ahead block, which would spare the next
            // reads their file calls.)
            before = step.after;
        }
        EXPECT_TRUE(Content(s) == before) << "the stream differs at the end";
        faults.Disarm();
        EXPECT_LE(reported, 1);
        // A failure no step reported is one that changes nothing the stream
        // shows: giving back the space beyond a cut.
        if (faults.Failed() && !reported && !ZelFaultIsRecovered(fault, faults.FailedCall())) {
            EXPECT_EQ(faults.FailedCall(), "ftruncate");
        }
        // (Failures while the stream goes: the next test.)
        EXPECT_EQ(zelStreamDestroy(s), ZEL_OK);
        EXPECT_EQ(ZelOpenDescriptors(), descriptors);
        EXPECT_TRUE(dir.Files().empty()) << "the spill file is removed";
    });
}

TEST(StreamFileFaults, SpillAndReadBackSurviveEveryFailedCall) {
    ZelScratchDir dir;
    ZelFileFaults faults;
    for (ZelFault fault : {ZelFault::kError, ZelFault::kShort, ZelFault::kInterrupt}) {
        SCOPED_TRACE(ZelFaultName(fault));
        long runs = 0;
        RunSteps(faults, fault, dir, runs);
        EXPECT_GT(runs, 5) << "the steps make at least this many file calls";
    }
}

// The spill file goes with the stream; when removing it fails, the stream
// still goes and nothing else is left open.
TEST(StreamFileFaults, AFailedRemovalAtTheEndLeavesOnlyTheFile) {
    ZelScratchDir dir;
    ZelFileFaults faults;
    int descriptors = ZelOpenDescriptors();
    ZELOBJ* s = nullptr;
    ASSERT_EQ(zelStreamCreate(&s, 4, dir.path().c_str(), nullptr, 0), ZEL_OK);
    ASSERT_EQ(zelStreamWrite(s, "0123456789", 10), ZEL_OK);
    ASSERT_EQ(dir.Files().size(), 1u);
    faults.FailNth(2, ZelFault::kError);  // close, then unlink
    EXPECT_EQ(zelStreamDestroy(s), ZEL_OK);
    faults.Disarm();
    EXPECT_EQ(faults.FailedCall(), "unlink");
    EXPECT_EQ(ZelOpenDescriptors(), descriptors);
    EXPECT_EQ(dir.Files().size(), 1u);
}

// zelStreamToFile with every call failing in turn, replacing and appending:
// the target is either the old file or the complete new one, never a part.
TEST(StreamFileFaults, CopiesToFilesAreWholeOrNotAtAll) {
    ZelScratchDir dir, spill;
    const std::string target = dir / "copy.bin";
    const std::string old = "old content\n";
    // A file part larger than the read-ahead block, so that every copy reads
    // the file (the checks read the stream too).
    const std::string data = Pattern(0, kBig + 50);
    for (ZelFault fault : {ZelFault::kError, ZelFault::kShort, ZelFault::kInterrupt}) {
        for (int append : {0, 1}) {
            SCOPED_TRACE(std::string(ZelFaultName(fault)) + (append ? ", appending" : ", replacing"));
            ZelWriteFile(target, old);
            chmod(target.c_str(), 0640);
            const std::string expected = append ? old + data : data;
            ZELOBJ* s = nullptr;
            ASSERT_EQ(zelStreamCreate(&s, 100, spill.path().c_str(), nullptr, 0), ZEL_OK);
            ASSERT_EQ(zelStreamWrite(s, data.data(), kBig), ZEL_OK);      // to the file part
            ASSERT_EQ(zelStreamWrite(s, data.data() + kBig, 50), ZEL_OK);  // 50 in memory
            ASSERT_EQ(zelStreamSeek(s, 7, 0), ZEL_OK);
            int descriptors = ZelOpenDescriptors();
            ZelFileFaults faults;
            long runs = ZelEachFileFault(faults, fault, [&](long n) {
                SCOPED_TRACE("call " + std::to_string(n) + " fails");
                int rc = zelStreamToFile(s, target.c_str(), append);
                faults.Disarm();
                std::string call = faults.FailedCall();
                if (rc != ZEL_OK) {
                    EXPECT_TRUE(faults.Failed());
                    EXPECT_FALSE(ZelFaultIsRecovered(fault, call)) << call;
                    EXPECT_TRUE(rc == ZEL_E_FILE_OPEN || rc == ZEL_E_FILE_WRITE || rc == ZEL_E_FILE_READ)
                        << rc << " after " << call;
                    // A failed read is the file part's own.
                    EXPECT_EQ(ZelRaisedBy(rc), rc == ZEL_E_FILE_READ ? "CZelStreamFile::Read" : "CZelStream::ToFile");
                    EXPECT_EQ(ZelReadFile(target), old) << "after " << call;
                    // Nothing beside the target, unless removing the new
                    // file was what failed.
                    if (call != "unlink") {
                        EXPECT_EQ(dir.Files(), std::vector<std::string>{"copy.bin"});
                    }
                    for (const std::string& f : dir.Files())
                        if (f != "copy.bin") unlink((dir / f).c_str());
                    // Once the file works again the same copy succeeds.
                    EXPECT_EQ(zelStreamToFile(s, target.c_str(), append), ZEL_OK);
                } else if (faults.Failed() && !ZelFaultIsRecovered(fault, call)) {
                    // Unseen may fail only the check whether the target is
                    // the spill file itself, which answers "no" when it
                    // cannot tell (a copy beside the target or at its end
                    // harms no open spill file), and the close of an
                    // appended copy whose bytes were flushed to the disk.
                    EXPECT_TRUE(call == "stat" || call == "fstat" || (append && call == "close")) << call;
                }
                EXPECT_TRUE(ZelReadFile(target) == expected) << "the copy differs after " << call;
                struct stat st;
                ASSERT_EQ(stat(target.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permissions stay";
                EXPECT_EQ(ZelOpenDescriptors(), descriptors);
                EXPECT_EQ(dir.Files(), std::vector<std::string>{"copy.bin"});
                unsigned pos = 0;
                zelStreamTell(s, &pos);
                EXPECT_EQ(pos, 7u) << "the position is kept";
                EXPECT_TRUE(Content(s) == data) << "the stream changed";
                ZelWriteFile(target, old);
            });
            EXPECT_GT(runs, 4);
            EXPECT_EQ(zelStreamDestroy(s), ZEL_OK);
        }
    }
}

}  // namespace
