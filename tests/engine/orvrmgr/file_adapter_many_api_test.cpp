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

// What one complete read gave: the last status, all the data joined together, and the provider's
// message.
struct Read {
    int result = 0;
    std::string data, message;
};

// Reads a whole input in one transaction. If Begin fails, its status is the result and the data
// stays empty; otherwise the result is that of the last burst, which is ZEL_ALL_DATA after a good
// read.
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
    // Taken before End, so that it is the message of the read and not one that End might leave.
    r.message = in.ProviderMsg();
    in.End(ZEL_TX_ROLLBACK);
    return r;
}

// Covers the joining rules: order by name, a missing line break supplied between two files,
// repeated headers dropped, and an empty file that adds nothing and is not blamed for having no
// header.
TEST(FileManyFiles, AWildcardReadsItsFilesInNameOrderAsOneInput) {
    ZelScratchDir dir;
    ::mkdir((dir / "logs").c_str(), 0755);
    ZelWriteFile(dir / "logs/b.csv", "id,name\n2,bo");  // no line break at its end
    ZelWriteFile(dir / "logs/a.csv", "id,name\r\n1,ada\n");
    ZelWriteFile(dir / "logs/c.csv", "id,name\n3,cy\n4,di\n");
    ZelWriteFile(dir / "logs/empty.csv", "");
    ZelWriteFile(dir / "logs/notes.txt", "not matched\n");
    // Units of 1 and 5 cut headers and the "\r\n" pair in the middle, and the joined text must
    // still be the same as with one large burst.
    for (int unit : {0, 1, 5}) {
        SCOPED_TRACE(unit);
        // a.csv gives its header and "1,ada". b.csv gives only "2,bo", and a line break is added
        // because c.csv follows. c.csv gives its two records.
        Read r = ReadPath("path=" + dir / "logs/*.csv" + " header=yes", unit);
        EXPECT_EQ(ZEL_ALL_DATA, r.result) << r.message;
        // The first header is kept as it is; "\r\n" and "\n" end the same header.
        EXPECT_EQ("id,name\r\n1,ada\n2,bo\n3,cy\n4,di\n", r.data);
        // Without header=yes every file is read whole.
        r = ReadPath("path=" + dir / "logs/[ab].csv", unit);
        EXPECT_EQ("id,name\r\n1,ada\nid,name\n2,bo", r.data) << r.message;
    }
    // gzip puts c.csv.gz in the place of c.csv, so the pattern needs the second star below to
    // match it as well.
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
    // A missing folder and a folder without a match are reported in the same way.
    for (const std::string& pattern : {dir / "none/*.csv", dir / "*.csv"}) {
        Read r = ReadPath("path=" + pattern);
        EXPECT_EQ(ZEL_E_FILE_OPEN, r.result);
        EXPECT_EQ(pattern + ": no file matches the pattern", r.message);
    }
    // A file whose name holds a wildcard's character is read by that name.
    ZelWriteFile(dir / "odd[1].csv", "x\n");
    // As a pattern, "odd[1].csv" would match only "odd1.csv". The existing file with exactly this
    // name is read instead.
    EXPECT_EQ("x\n", ReadPath("path=" + dir / "odd[1].csv").data);
    Card out("FILE", false, "path=" + dir / "out.csv" + " header=yes");
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, out.Validate());
    EXPECT_EQ("FILE: the options header and max_open apply to outputs split by a field (path=out/{field}.csv)",
              out.ProviderMsg());
}

}  // namespace

namespace {

// An output card split by its field `country`: the fields as the engine
// hands them to the adapter.
struct SplitCard : Card {
    // Sets the fields before any Begin, one per line as name, tab and type. `country` is the
    // second, so the second CSV value of a record chooses its file.
    explicit SplitCard(const std::string& commandLine) : Card("FILE", false, commandLine) {
        EXPECT_EQ(0, zelPropertySetText(adapter(), ZEL_ADAPTER_PROP_FIELDS, 0, "id\tinteger\ncountry\ttext\nnote\ttext",
                                        0));
    }
};

// Follows records through two Puts into three files, with the header repeated at the top of each
// one.
TEST(FileSplitOutput, RecordsGoToTheFileOfTheirValueEachReplacedWholeOnCommit) {
    ZelScratchDir dir;
    ::mkdir((dir / "out").c_str(), 0755);
    ZelWriteFile(dir / "out/de.csv", "old\n");
    ZelWriteFile(dir / "out/pl.csv", "not in this run\n");
    {
        // One file open at a time: each Put closes and opens them again.
        SplitCard card("path=" + dir / "out/{country}.csv" + " header=yes max_open=1");
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        // The quoted note holds a line break and doubled quotes, so the second record spans two
        // lines; it must be neither cut nor sent to two files.
        ASSERT_EQ(0, card.PutText("id,country,note\n1,de,a\n2,fr,\"two\nlines, \"\"quoted\"\"\"\n")) << card.ProviderMsg();
        // This text brings no header, which is taken from the first Put only. The quoted "de" is
        // the same value as de, but the record is written as it came, with its quotes and its
        // "\r\n".
        ASSERT_EQ(0, card.PutText("3,\"de\",c\r\n4,it,d\n5,fr,e"));
        EXPECT_EQ("old\n", ZelReadFile(dir / "out/de.csv"));  // until the commit
        ASSERT_EQ(0, card.End(ZEL_TX_COMMIT)) << card.ProviderMsg();
    }
    EXPECT_EQ((std::vector<std::string>{"de.csv", "fr.csv", "it.csv", "pl.csv"}), ZelScratchDir::FilesIn(dir / "out"));
    EXPECT_EQ("id,country,note\n1,de,a\n3,\"de\",c\r\n", ZelReadFile(dir / "out/de.csv"));
    EXPECT_EQ("id,country,note\n2,fr,\"two\nlines, \"\"quoted\"\"\"\n5,fr,e", ZelReadFile(dir / "out/fr.csv"));
    EXPECT_EQ("id,country,note\n4,it,d\n", ZelReadFile(dir / "out/it.csv"));
    // No record named pl, so the commit leaves that file alone.
    EXPECT_EQ("not in this run\n", ZelReadFile(dir / "out/pl.csv"));
    {
        // A roll back leaves every file as it was, and no temporary file.
        SplitCard card("path=" + dir / "out/{country}.csv");
        ASSERT_EQ(0, card.Begin());
        // One value has a file already and the other has none: the first must keep its content and
        // the second must not appear.
        ASSERT_EQ(0, card.PutText("9,de,x\n9,nl,y\n"));
        ASSERT_EQ(0, card.End(ZEL_TX_ROLLBACK));
    }
    EXPECT_EQ((std::vector<std::string>{"de.csv", "fr.csv", "it.csv", "pl.csv"}), ZelScratchDir::FilesIn(dir / "out"));
    EXPECT_EQ("id,country,note\n1,de,a\n3,\"de\",c\r\n", ZelReadFile(dir / "out/de.csv"));
}

// The bad values hold a slash, name the parent folder or are empty. The whole Put is refused, not
// just the bad record: "2,de,gone" comes before it and is taken back too, while the record of the
// earlier Put is still committed.
TEST(FileSplitOutput, AValueThatWouldLeaveTheFolderFailsThePutWhichLeavesTheFilesAsTheyWere) {
    ZelScratchDir dir;
    const std::string pattern = dir / "{country}.csv";
    for (const std::string& value : {std::string("../up"), std::string("a/b"), std::string(".."), std::string("")}) {
        SCOPED_TRACE(value);
        SplitCard card("path=" + pattern);
        ASSERT_EQ(0, card.Begin());
        ASSERT_EQ(0, card.PutText("1,de,kept\n"));
        EXPECT_EQ(ZEL_E_FILE_WRITE, card.PutText("2,de,gone\n3," + value + ",x\n"));
        EXPECT_NE(std::string::npos, card.ProviderMsg().find("so it names no file in the pattern's folder"))
            << card.ProviderMsg();
        ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
        EXPECT_EQ("1,de,kept\n", ZelReadFile(dir / "de.csv"));
        EXPECT_EQ((std::vector<std::string>{"de.csv"}), dir.Files());
    }
    struct Bad {
        std::string commandLine, message;
    };
    const std::vector<Bad> bad = {
        {"path=" + dir / "{city}.csv",
         "FILE: " + dir / "{city}.csv" + " splits by the field 'city', which the card does not have (it has id, "
                                         "country, note)"},
        {"path=" + dir / "{a}{b}.csv",
         "FILE: a split output's path names one field in braces in its file name, e.g. path=out/{country}.csv"},
        {"path=" + dir / "{country}/x.csv",
         "FILE: a split output's path names one field in braces in its file name, e.g. path=out/{country}.csv"},
        {"path=" + dir / "{country}.csv append=yes",
         "FILE: a split output replaces its files; append=yes does not go with it"},
        {"path=" + dir / "plain.csv header=yes",
         "FILE: the options header and max_open apply to outputs split by a field (path=out/{field}.csv)"},
        {"path=" + pattern + " max_open=0", "FILE: max_open is 1 to 4096, not '0'"},
    };
    for (const Bad& b : bad) {
        SplitCard card(b.commandLine);
        // A bad command line may be refused by either call, so Begin is tried only when Validate
        // lets it pass, and the message belongs to the call that failed.
        int rc = card.Validate();
        if (rc == 0) rc = card.Begin();
        EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, rc) << b.commandLine;
        EXPECT_EQ(b.message, card.ProviderMsg());
    }
}

// The ending .gz of the resulting name turns the compression on. The file for de gets records from
// two Puts and must still unpack to one text.
TEST(FileSplitOutput, EachFileIsCompressedByTheNameItGets) {
    if (std::system("command -v gzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "the gzip program is not installed";
    ZelScratchDir dir;
    SplitCard card("path=" + dir / "{country}.csv.gz");
    ASSERT_EQ(0, card.Begin());
    ASSERT_EQ(0, card.PutText("1,de,a\n2,fr,b\n"));
    ASSERT_EQ(0, card.PutText("3,de,c\n"));
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
    ASSERT_EQ(0, std::system(("gzip -dc '" + dir / "de.csv.gz" + "' > '" + dir / "de.txt" + "'").c_str()));
    EXPECT_EQ("1,de,a\n3,de,c\n", ZelReadFile(dir / "de.txt"));
}

}  // namespace

namespace {

TEST(FileManyFiles, NameColumnAddsEachLinesFileAsALastCsvField) {
    ZelScratchDir dir;
    ::mkdir((dir / "in").c_str(), 0755);
    ZelWriteFile(dir / "in/a.csv", "id,note\r\n1,\"x\r\ny\"\r\n");  // a quoted line break is no line end
    ZelWriteFile(dir / "in/b,2.csv", "id,note\n2,\"say \"\"hi\"\"\"");
    // The second path holds a comma, so as a CSV value it has to be put in quotes; the first is
    // written as it is.
    const std::string a = dir / "in/a.csv", b = "\"" + dir / "in/b,2.csv" + "\"";
    for (int unit : {0, 1, 4}) {
        // The small units split quoted text and line ends between bursts, so the reader has to
        // remember whether it is inside quotes.
        SCOPED_TRACE(unit);
        Read r = ReadPath("path=" + dir / "in/*.csv" + " header=yes name_column=source", unit);
        EXPECT_EQ(ZEL_ALL_DATA, r.result) << r.message;
        // The new field goes in front of each line's own ending, so "\r\n" stays intact. The
        // header gets the column's name instead of a path, and the last line gets its path
        // although no line break ends it.
        EXPECT_EQ("id,note,source\r\n1,\"x\r\ny\"," + a + "\r\n2,\"say \"\"hi\"\"\"," + b, r.data);
        // Without a header every line gets its file's name; one file will do.
        r = ReadPath("path=" + a + " name_column=source", unit);
        EXPECT_EQ("id,note," + a + "\r\n1,\"x\r\ny\"," + a + "\r\n", r.data) << r.message;
    }
    // A column name that holds a comma or is empty is refused before any file is read.
    for (const char* bad : {"name_column=a,b", "name_column=\"\""}) {
        Card in("FILE", true, "path=" + a + " " + bad);
        EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, in.Validate()) << bad;
    }
    Card out("FILE", false, "path=" + dir / "out.csv" + " name_column=source");
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, out.Validate());
    EXPECT_EQ("FILE: the option name_column applies to input cards only", out.ProviderMsg());
}

}  // namespace
