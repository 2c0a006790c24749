// INI and XML INI files whose saves and loads fail, one file call after the
// other: the call reports it (the status, or 0 with the reason as the last
// error), the old file stays as it was (a symbolic link keeps pointing where
// it pointed, the permissions stay), the text in memory is kept, nothing is
// left open or beside the file, and the same save or load succeeds once the
// file works again.
#include "zel.h"
#include "support/file_faults.h"
#include "support/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The text of the stored last error (whatever its status).
std::string StoredErrorText() {
    const char* text = nullptr;
    zelGetLastError(&text, nullptr, nullptr);
    // No stored text becomes "". The INI save and load below pass this on, and there "" stands for
    // success, so a failure without a stored reason would be taken for a fault that went unseen.
    return text ? text : "";
}

// One configuration file format through its exported functions. Save and
// Load give 0 or the failure's status text.
struct Format {
    // Handles travel as void* so that the tests can treat both formats alike. The functions cast
    // them back to their own type, so a handle may be passed only to functions of the Format that
    // created it.
    const char* name;
    std::function<void*()> create;
    std::function<void(void*)> destroy;
    std::function<void(void*, const char*)> set;
    std::function<std::string(void*)> get;
    std::function<std::string(void*, const char*)> save;
    std::function<std::string(void*, const char*)> load;
};

// The two interfaces report failure differently. The INI functions return 1 for success and
// otherwise leave the reason in the last error, while the XML ones return a status that is turned
// into its text. Both end up as the same wording, such as "File open failed".
std::vector<Format> Formats() {
    return {
        {"INI",
         [] {
             ZELINI* ini = nullptr;
             EXPECT_EQ(zelIniCreate(&ini), ZEL_OK);
             return static_cast<void*>(ini);
         },
         [](void* h) { zelIniDestroy(static_cast<ZELINI*>(h)); },
         [](void* h, const char* v) { EXPECT_EQ(zelIniSetText(static_cast<ZELINI*>(h), "main", "key", v), 1); },
         [](void* h) {
             // The text returned by zelIniGetText lives in out, so it is copied into v before out
             // is destroyed.
             ZELSTR* out = nullptr;
             zelStrCreate(&out);
             std::string v = zelIniGetText(static_cast<ZELINI*>(h), "main", "key", "<none>", out);
             zelStrDestroy(out);
             return v;
         },
         [](void* h, const char* path) {
             return zelIniSave(static_cast<ZELINI*>(h), path) == 1 ? std::string() : StoredErrorText();
         },
         [](void* h, const char* path) {
             return zelIniLoad(static_cast<ZELINI*>(h), path) == 1 ? std::string() : StoredErrorText();
         }},
        {"XML INI",
         [] {
             ZELXMLINI* x = nullptr;
             EXPECT_EQ(zelXmlIniCreate(&x), ZEL_OK);
             return static_cast<void*>(x);
         },
         [](void* h) { zelXmlIniDestroy(static_cast<ZELXMLINI*>(h)); },
         [](void* h, const char* v) {
             EXPECT_EQ(zelXmlIniSetText(static_cast<ZELXMLINI*>(h), v, nullptr, "config", "main", "key", nullptr), 1);
         },
         [](void* h) {
             return std::string(
                 zelXmlIniGetText(static_cast<ZELXMLINI*>(h), "<none>", nullptr, "config", "main", "key", nullptr));
         },
         [](void* h, const char* path) {
             int rc = zelXmlIniSave(static_cast<ZELXMLINI*>(h), path);
             return rc == ZEL_OK ? std::string() : zelErrorGetText(rc);
         },
         [](void* h, const char* path) {
             int line = 0;
             int rc = zelXmlIniLoad(static_cast<ZELXMLINI*>(h), path, &line);
             return rc == ZEL_OK ? std::string() : zelErrorGetText(rc);
         }},
    };
}

// Both tests run the two formats under each of these three faults, which makes six combinations
// per test.
const ZelFault kFaults[] = {ZelFault::kError, ZelFault::kShort, ZelFault::kInterrupt};

TEST(ConfigFileFaults, SavesReplaceTheOldFileWholeOrNotAtAll) {
    for (const Format& format : Formats()) {
        for (ZelFault fault : kFaults) {
            SCOPED_TRACE(std::string(format.name) + ", " + ZelFaultName(fault));
            ZelScratchDir dir;
            // Saves go through the link while the bytes are read from the real file. A save that
            // replaced the link itself would leave the real file old and be noticed.
            const std::string real = dir / "settings.real", link = dir / "settings";
            const std::vector<std::string> files = {"settings", "settings.real"};
            // The old file, written by the format itself, behind a link.
            void* old = format.create();
            format.set(old, "old");
            ASSERT_EQ(format.save(old, real.c_str()), "");
            format.destroy(old);
            const std::string oldBytes = ZelReadFile(real);
            ASSERT_EQ(symlink("settings.real", link.c_str()), 0);
            // With the common umask of 022 a new file usually gets 0644. Finding 0640 after a save
            // therefore shows that the mode was carried over from the old file.
            chmod(real.c_str(), 0640);

            void* doc = format.create();
            format.set(doc, "new");
            // Counted before the first fault, so that a descriptor left open by any later run
            // shows as a difference.
            int descriptors = ZelOpenDescriptors();
            ZelFileFaults faults;
            // Kept outside the lambda: the first run fills it, and the later runs must produce
            // exactly the same bytes.
            std::string newBytes;
            // The lambda is called with n, the number of the file call that fails in this run. A
            // run either sees the save fail and repeats it, or sees it succeed, so the checks at
            // the end apply to both.
            long runs = ZelEachFileFault(faults, fault, [&](long n) {
                SCOPED_TRACE("call " + std::to_string(n) + " fails");
                std::string failure = format.save(doc, link.c_str());
                // The faults are switched off before anything else touches a file. Otherwise the
                // test's own reading, listing and repeated save could be hit.
                faults.Disarm();
                std::string call = faults.FailedCall();
                if (!failure.empty()) {
                    EXPECT_TRUE(faults.Failed()) << failure;
                    // A fault that counts as recovered must be absorbed by the save, so it may not
                    // appear as a reported failure.
                    EXPECT_FALSE(ZelFaultIsRecovered(fault, call)) << call;
                    EXPECT_TRUE(failure == "File open failed" || failure == "File write failed")
                        << failure << " after " << call;
                    EXPECT_EQ(ZelReadFile(real), oldBytes) << "after " << call;
                    // If unlink is the call that failed, a file that should have been removed may
                    // remain, so the listing is not checked in that case.
                    if (call != "unlink") {
                        EXPECT_EQ(dir.Files(), files) << "after " << call;
                    }
                    // Clears away such a leftover, because the exact listing further down is
                    // checked in every run.
                    for (const std::string& f : dir.Files())
                        if (f != files[0] && f != files[1]) unlink((dir / f).c_str());
                    // The same document is saved again without faults. This proves that the
                    // failure did not spoil it, and it brings the real file to the new content
                    // that the checks below expect.
                    EXPECT_EQ(format.save(doc, link.c_str()), "") << "again after " << call;
                } else if (faults.Failed() && !ZelFaultIsRecovered(fault, call)) {
                    ADD_FAILURE() << "a failed " << call << " went unseen";
                }
                if (newBytes.empty()) newBytes = ZelReadFile(real);
                // Guards the comparison that follows: if the new bytes equalled the old ones, a
                // save that did nothing would pass.
                EXPECT_NE(newBytes, oldBytes);
                EXPECT_EQ(ZelReadFile(real), newBytes) << "after " << call;
                struct stat st;
                // lstat looks at the link itself and stat follows it, so the first checks that the
                // link survived and the second reads the mode of the file behind it.
                EXPECT_EQ(lstat(link.c_str(), &st), 0);
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link after " << call;
                ASSERT_EQ(stat(real.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permissions stay after " << call;
                EXPECT_EQ(dir.Files(), files);
                EXPECT_EQ(ZelOpenDescriptors(), descriptors);
                // Puts the old content back, so that the next run again starts with an old file
                // that a failed save has to preserve.
                ZelWriteFile(real, oldBytes);
            });
            // A lower bound on the runs, so that the test cannot pass merely because hardly any
            // file calls were made to fail.
            EXPECT_GT(runs, 6);
            // The document itself is as it was.
            EXPECT_EQ(format.get(doc), "new");
            format.destroy(doc);
        }
    }
}

TEST(ConfigFileFaults, FailedLoadsKeepTheTextInMemory) {
    for (const Format& format : Formats()) {
        for (ZelFault fault : kFaults) {
            SCOPED_TRACE(std::string(format.name) + ", " + ZelFaultName(fault));
            ZelScratchDir dir;
            const std::string path = dir / "settings";
            void* file = format.create();
            format.set(file, "from the file");
            ASSERT_EQ(format.save(file, path.c_str()), "");
            format.destroy(file);

            int descriptors = ZelOpenDescriptors();
            ZelFileFaults faults;
            long runs = ZelEachFileFault(faults, fault, [&](long n) {
                SCOPED_TRACE("call " + std::to_string(n) + " fails");
                // A new document per run, since by the end of a run the text has been replaced by
                // the one from the file.
                void* doc = format.create();
                format.set(doc, "in memory");
                std::string failure = format.load(doc, path.c_str());
                faults.Disarm();
                std::string call = faults.FailedCall();
                if (!failure.empty()) {
                    EXPECT_TRUE(faults.Failed()) << failure;
                    EXPECT_FALSE(ZelFaultIsRecovered(fault, call)) << call;
                    EXPECT_TRUE(failure == "File open failed" || failure == "File read failed")
                        << failure << " after " << call;
                    EXPECT_EQ(format.get(doc), "in memory") << "after " << call;
                    // The load is repeated on the same document with the faults off. It replaces
                    // "in memory", so the check after the branches holds whether the first load
                    // failed or not.
                    EXPECT_EQ(format.load(doc, path.c_str()), "") << "again after " << call;
                } else if (faults.Failed() && !ZelFaultIsRecovered(fault, call)) {
                    // Unseen may fail only what loses nothing: clearing the
                    // no-wait flag of a regular file (which never waits
                    // anyway) and closing a file that was only read.
                    EXPECT_TRUE(call == "fcntl" || call == "close") << call;
                }
                EXPECT_EQ(format.get(doc), "from the file") << "after " << call;
                format.destroy(doc);
                // Compared after the document is destroyed, and for failed and successful loads
                // alike.
                EXPECT_EQ(ZelOpenDescriptors(), descriptors);
            });
            EXPECT_GT(runs, 2);
        }
    }
}

}  // namespace
