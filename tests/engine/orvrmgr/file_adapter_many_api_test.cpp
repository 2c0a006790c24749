// The FILE adapter's wildcard inputs: many files read as one, in name
// order, each file's header (header=yes) checked against the first's and
// not read again, whatever each file's compression.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/orvrmgr/adapter_card.h"
#include "support/files.h"

namespace {

using Card = ZelAdapterCard;

struct Read {
    int result = 0;
    std::string data, message;
};

Read ReadPath(const std::string& commandLine, int fetchUnit = 0) {
    Card in("FILE", true, commandLine);
    in.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, fetchUnit);
    Read r;
    r.result = in.Begin();
    if (r.result == 0) {
        Card::Bursts b = in.ReadAll();
        r.result = b.results.back();
        r.data = b.All();
    }
    r.message = in.ProviderMsg();
    in.End(ZEL_TX_ROLLBACK);
    return r;
}

TEST(FileManyFiles, AWildcardReadsItsFilesInNameOrderAsOneInput) {
    ZelScratchDir dir;
    ::mkdir((dir / "logs").c_str(), 0755);
    ZelWriteFile(dir / "logs/b.csv", "id,name\n2,bo");  // no line break at its end
    ZelWriteFile(dir / "logs/a.csv", "id,name\r\n1,ada\n");
    ZelWriteFile(dir / "logs/c.csv", "id,name\n3,cy\n4,di\n");
    ZelWriteFile(dir / "logs/empty.csv", "");
    ZelWriteFile(dir / "logs/notes.txt", "not matched\n");
    for (int unit : {0, 1, 5}) {
        SCOPED_TRACE(unit);
        Read r = ReadPath("path=" + dir / "logs/*.csv" + " header=yes", unit);
        EXPECT_EQ(ZEL_ALL_DATA, r.result) << r.message;
        // The first header is kept as it is; "\r\n" and "\n" end the same header.
        EXPECT_EQ("id,name\r\n1,ada\n2,bo\n3,cy\n4,di\n", r.data);
        // Without header=yes every file is read whole.
        r = ReadPath("path=" + dir / "logs/[ab].csv", unit);
        EXPECT_EQ("id,name\r\n1,ada\nid,name\n2,bo", r.data) << r.message;
    }
    if (std::system(("gzip '" + dir / "logs/c.csv" + "'").c_str()) == 0) {
        Read r = ReadPath("path=" + dir / "logs/*" + " header=yes");
        EXPECT_EQ(ZEL_E_FILE_READ, r.result);  // notes.txt is matched now
        EXPECT_EQ(dir / "logs/notes.txt" + ": its header 'not matched' is not the header of " + dir / "logs/a.csv" +
                      " ('id,name')",
                  r.message);
        r = ReadPath("path=" + dir / "logs/*.csv*" + " header=yes");
        EXPECT_EQ("id,name\r\n1,ada\n2,bo\n3,cy\n4,di\n", r.data) << r.message;
    }
}

TEST(FileManyFiles, APatternThatMatchesNothingOrAHeaderOnAnOutputIsRefused) {
    ZelScratchDir dir;
    for (const std::string& pattern : {dir / "none/*.csv", dir / "*.csv"}) {
        Read r = ReadPath("path=" + pattern);
        EXPECT_EQ(ZEL_E_FILE_OPEN, r.result);
        EXPECT_EQ(pattern + ": no file matches the pattern", r.message);
    }
    // A file whose name holds a wildcard's character is read by that name.
    ZelWriteFile(dir / "odd[1].csv", "x\n");
    EXPECT_EQ("x\n", ReadPath("path=" + dir / "odd[1].csv").data);
    Card out("FILE", false, "path=" + dir / "out.csv" + " header=yes");
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, out.Validate());
    EXPECT_EQ("FILE: the option header applies to input cards only", out.ProviderMsg());
}

}  // namespace
