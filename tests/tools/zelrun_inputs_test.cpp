// zelrun over the inputs users have: compressed files and pipes of them,
// csv files that bend the rules, and input cards inferred from a sample.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "tools/process.h"

namespace {

namespace fs = std::filesystem;

// Tests for runs over copies of the shared test maps and their data, so that a test can overwrite
// orders.csv or add folders without touching the originals.
class ZelrunInputs : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(ZELRUN_TEST_MAPS))
            fs::copy(entry.path(), dir_ / entry.path().filename().string());
    }
    // Takes the arguments by value because it puts the program's path in front of them. The
    // optional input is the text for standard input; it is passed by pointer so that "none"
    // differs from an empty text.
    ZelProgramResult Run(std::vector<std::string> args, const std::string* input = nullptr) {
        args.insert(args.begin(), ZELRUN_PATH);
        return ZelRunProgram(args, dir_.path(), input);
    }
    // Runs a shell command in the folder; true when it worked.
    bool Shell(const std::string& command) {
        // The cd happens in the shell that system starts, so the test process keeps its own
        // working directory.
        return std::system(("cd '" + dir_.path() + "' && " + command + " 2>/dev/null").c_str()) == 0;
    }
    std::string Path(const std::string& name) const { return dir_ / name; }

    ZelScratchDir dir_;
};

// What orders.map makes of the supplied orders.csv: shipped orders only, with the customer in
// capitals. The compression tests compare against it whatever packing was used.
const char kShipped[] = "id,customer,amount\n1,ADA,12.50\n3,CHEN,100.25\n5,EMIL,42.00\n";

TEST_F(ZelrunInputs, CompressedInputsAndOutputsNeedNoOtherProgram) {
    // The two programs only prepare the inputs and unpack the result for comparison.
    if (!Shell("command -v gzip && command -v zstd")) GTEST_SKIP() << "the gzip and zstd programs are not installed";
    // -k keeps orders.csv, which the zstd command still needs; zstd keeps its source by default.
    ASSERT_TRUE(Shell("gzip -k orders.csv && zstd -q orders.csv"));
    // Chosen by the input's magic and by the output's extension.
    ZelProgramResult r = Run({"-i", "Orders=orders.csv.gz", "-o", "Shipped=shipped.csv.zst", "orders.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(Shell("zstd -q -d shipped.csv.zst -o back.csv"));
    EXPECT_EQ(ZelReadFile(Path("back.csv")), kShipped);
    r = Run({"-i", "Orders=orders.csv.zst", "-o", "Shipped=-", "orders.map"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kShipped);
    // A compressed pipe on standard input is told by its first bytes too.
    std::string packed = ZelReadFile(Path("orders.csv.gz"));
    r = Run({"-i", "Orders=-", "-o", "Shipped=-", "orders.map"}, &packed);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kShipped);
    // A stream cut short fails the run: nothing passes for a short success.
    ZelWriteFile(Path("cut.gz"), packed.substr(0, packed.size() - 4));
    // Seeded beforehand so that a failed run that replaced or emptied the output would show.
    ZelWriteFile(Path("shipped.csv"), "kept\n");
    r = Run({"-i", "Orders=cut.gz", "orders.map"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("cut.gz: the compressed data is cut short at byte " + std::to_string(packed.size() - 4)),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ZelReadFile(Path("shipped.csv")), "kept\n");
}

TEST_F(ZelrunInputs, LenientCsvOptionsReadWhatTheStrictReaderRejects) {
    // The MAP delimiter is needed because the text holds a parenthesis followed by a quote, in
    // "(none)", which would end a plain raw string. OPTIONS stands right after the separator, so
    // replacing it with nothing leaves an ordinary format line.
    const std::string map = R"MAP(map exported

input People
  adapter FILE "path=people.csv"
  format csv separator ";"OPTIONS
  field name text
  field age  integer
  field city text

output Known
  adapter FILE "path=-"
  format csv header
  from People
  field name = name
  field age  = age
  field city = coalesce(city, "(none)")

output Rejected
  adapter FILE "path=rejects.txt"
  format lines
  rejects of People
  field data = data
)MAP";
    // One line for each kind of trouble: a comment, blanks around fields with a separator inside
    // quotes, and text after a closing quote in a record that is also one field short.
    ZelWriteFile(Path("people.csv"), "# exported by the shop\n ada ; 36 ; \"London; UK\"\n\"bo\"b;41\n");
    // Starts from the untouched template each time, so the second call finds the placeholder
    // again; 7 is its length.
    auto write = [&](const std::string& options) {
        std::string text = map;
        text.replace(text.find("OPTIONS"), 7, options);
        ZelWriteFile(Path("people.map"), text);
    };
    write(" quotes lenient ragged pad comments \"#\" trim");
    ZelProgramResult r = Run({"people.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The inner quote of the last record is kept as text, giving bo"b, which the writer quotes and
    // doubles. The missing city is padded as null, so coalesce supplies "(none)".
    EXPECT_EQ(r.out, "name,age,city\nada,36,London; UK\n\"bo\"\"b\",41,(none)\n");
    // Without them every one of those records is a reject (or, for the
    // comment, a record with too few fields).
    write("");
    r = Run({"people.map"});
    EXPECT_EQ(r.out, "name,age,city\n") << r.err;
    // The rejects hold each record exactly as it was read, blanks and quotes included, so together
    // they reproduce the input file.
    EXPECT_EQ(ZelReadFile(Path("rejects.txt")),
              "# exported by the shop\n ada ; 36 ; \"London; UK\"\n\"bo\"b;41\n");
}

}  // namespace

namespace {

TEST_F(ZelrunInputs, InferPrintsACardThatReadsTheFileWithTheNarrowestTypes) {
    // Each column tests one decision: a negative id is still an integer, an empty amount or stamp
    // does not widen the type, and "bo; b" has a separator inside quotes that must not count as a
    // split.
    ZelWriteFile(Path("daily orders.csv"),
                 "id;customer;amount;booked;zip;stamp\n"
                 "1;ada;12.50;2024-01-31;01234;2024-01-31T10:00:00\n"
                 "2;\"bo; b\";7;2024-02-29;99999;2024-01-31T10:00:01\n"
                 "-3;cy;;2023-12-01;12345;\n");
    ZelProgramResult r = Run({"--infer", "daily orders.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The amounts 12.50 and 7 need two digits before the point and two after, hence decimal(4,2).
    // The card's name comes from the file name, and the path gets inner quotes because of its
    // space.
    EXPECT_EQ(r.out,
              "input DailyOrders\n"
              "  adapter FILE \"path=\\\"daily orders.csv\\\"\"\n"
              "  format csv header separator \";\"\n"
              "  field id integer\n"
              "  field customer text\n"
              "  field amount decimal(4,2)\n"
              "  field booked date \"YYYY-MM-DD\"\n"
              "  field zip text\n"  // leading zeros would be lost as a number
              "  field stamp datetime \"YYYY-MM-DD'T'hh:mm:ss\"\n");
    // The separator is never chosen in silence.
    EXPECT_NE(r.err.find("separator \";\" chosen: 4 of 4 sampled records have 6 fields with it"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the first record is a header"), std::string::npos) << r.err;
    // Pasted into a map, the card reads the file.
    ZelWriteFile(Path("daily.map"), "map daily\n\n" + r.out +
                                        "\noutput Out\n  adapter FILE \"path=-\"\n  format csv\n  from DailyOrders\n"
                                        "  field id = id * 10\n  field amount = coalesce(amount, 0.00) + 1\n"
                                        "  field next = add_days(booked, 1)\n");
    ZelProgramResult run = Run({"daily.map"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Shows that the inferred types can be computed with: 7 becomes 7.00 + 1, the empty amount
    // counts as 0.00, and adding a day to 2024-02-29 gives 2024-03-01.
    EXPECT_EQ(run.out, "10,13.50,2024-02-01\n20,8.00,2024-03-01\n-30,1.00,2023-12-02\n");
}

TEST_F(ZelrunInputs, InferSaysWhatItChoseAndNarrowsOnlyAsFarAsEveryValueAllows) {
    struct Case {
        const char* what;
        std::string sample;
        std::vector<std::string> options;
        std::string fields;  // the card's lines after its format line
        std::string note;    // a part of what standard error says
    };
    // The limits are chosen to sit on an edge. 9223372036854775808 is one more than the largest
    // signed 64-bit integer. With a sample of 2 the "x" on the fourth line is out of reach, so the
    // column still looks like integers. A heading such as a;b is no plain name and is written in
    // backticks.
    const std::vector<Case> cases = {
        {"no header: numbers in the first record", "1,2.5\n3,4\n", {},
         "  field field_1 integer\n  field field_2 decimal(2,1)\n", "no header: the first record holds '1'"},
        {"a sample too small to see the text", "n\n1\n2\nx\n", {"--sample", "2"}, "  field n integer\n",
         "2 records sampled (--sample 2)"},
        {"a value past 64 bits is a decimal no more, and text", "n\n9223372036854775808\n", {},
         "  field n text\n", ""},
        {"day and month that cannot be told apart", "d\n01/02/2024\n", {},
         "  field d date \"DD/MM/YYYY\"  # or \"MM/DD/YYYY\": the sample fits both\n", ""},
        {"a day that does not exist", "d\n2023-02-29\n", {}, "  field d text\n", ""},
        {"the separator given", "a;b|c\n1;2|3\n", {"--separator", "|"}, "  field `a;b` text\n  field c integer\n",
         "separator \"|\", as given"},
        {"no separator splits it", "one\ntwo\n", {}, "  field one text\n", "no separator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZelWriteFile(Path("sample.csv"), c.sample);
        std::vector<std::string> args = {"--infer", "sample.csv"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ZelProgramResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Skips the input, adapter and format lines, so each case lists only its fields.
        size_t fields = r.out.find("  field");
        ASSERT_NE(fields, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(fields), c.fields);
        // An empty note is found at position 0, so cases without one pass here.
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    }
    // Standard input, and the usage errors.
    std::string piped = "a\tb\n1\t2\n";
    // Standard input has no file name to take the card's name from, so it is called Sample.
    ZelProgramResult r = Run({"--infer", "-"}, &piped);
    EXPECT_EQ(r.out, "input Sample\n  adapter FILE \"path=-\"\n  format csv header separator \"\\t\"\n"
                     "  field a integer\n  field b integer\n")
        << r.err;
    // Four misuses: --infer with --format, --infer with a map, --sample without --infer, and a
    // separator of more than one character. Each is a usage error with status 2, while a missing
    // sample file gives 1.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--infer", "sample.csv", "--format", "jsonl"},
             {"--infer", "sample.csv", "orders.map"},
             {"--sample", "5", "orders.map"},
             {"--infer", "sample.csv", "--separator", "::"}}) {
        SCOPED_TRACE(args[args.size() - 1]);
        EXPECT_EQ(Run(args).status, 2);
    }
    EXPECT_EQ(Run({"--infer", "missing.csv"}).status, 1);
}

}  // namespace

namespace {

TEST_F(ZelrunInputs, ACardInAnotherCharsetIsReadAndWrittenAsItsUsersExpect) {
    // In Latin-1 each accented letter is one byte, and these bytes are not valid UTF-8 here, so
    // reading them depends on the charset in the adapter line.
    ZelWriteFile(Path("people.csv"), "name,city\nZo\xeb,K\xf6ln\n");
    ZelWriteFile(Path("people.map"), "map people\n\ninput People\n  adapter FILE \"path=people.csv charset=latin1\"\n"
                                     "  format csv header\n  field name text\n  field city text\n\n"
                                     "output Out\n  adapter FILE \"path=-\"\n  format csv\n  from People\n"
                                     "  field name = upper(name)\n  field length = length(city)\n");
    ZelProgramResult r = Run({"people.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without a charset the output is UTF-8, where the capital is the two bytes C3 8B. The city
    // has 4 characters but would be 5 bytes in UTF-8.
    EXPECT_EQ(r.out, "ZO\xc3\x8b,4\n");  // upper() and length() see characters, not bytes
    // Written back in Latin-1 through --output's own command line.
    r = Run({"-s", "Out.CommandLine=path=out.csv charset=latin1", "people.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ZelReadFile(Path("out.csv")), "ZO\xcb,4\n");
}

}  // namespace

namespace {

TEST_F(ZelrunInputs, AWildcardReadsTheDaysFilesAsOneInputWithOneHeader) {
    fs::create_directory(dir_ / "logs");
    ZelWriteFile(Path("logs/2027-01-04.csv"), "id,customer,amount,status\n1,ada,1.00,shipped\n");
    // The last record has no newline. It must end with its file and not run into the start of the
    // next one.
    ZelWriteFile(Path("logs/2027-01-05.csv"), "id,customer,amount,status\n2,bo,2.00,open\n3,cy,3.50,shipped");
    ZelWriteFile(Path("logs/2027-01-06.csv"), "id,customer,amount,status\n5,ed,5.00,shipped\n");
    ZelProgramResult r = Run({"-s", "Orders.CommandLine=path=logs/*.csv header=yes", "-o", "Shipped=-", "orders.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The rows follow the order of the file names, and neither the later headers nor the open
    // order 2 appear among them.
    EXPECT_EQ(r.out, "id,customer,amount\n1,ADA,1.00\n3,CY,3.50\n5,ED,5.00\n");
    // --check finds the pattern's files; a pattern that matches none is a warning.
    r = Run({"--check", "-s", "Orders.CommandLine=path=logs/*.csv header=yes", "orders.map"});
    EXPECT_EQ(r.err, "");
    r = Run({"--check", "-s", "Orders.CommandLine=path=logs/*.tsv", "orders.map"});
    EXPECT_NE(r.err.find("'logs/*.tsv' does not exist"), std::string::npos) << r.err;
    // The column count is the same and only one name differs, so the fields could be read without
    // any other error; comparing the headers is what stops the run.
    ZelWriteFile(Path("logs/2027-01-07.csv"), "id,name,amount,status\n6,fi,6.00,shipped\n");
    r = Run({"-s", "Orders.CommandLine=path=logs/*.csv header=yes", "-o", "Shipped=shipped.csv", "orders.map"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("logs/2027-01-07.csv: its header 'id,name,amount,status' is not the header of "
                         "logs/2027-01-04.csv ('id,customer,amount,status')"),
              std::string::npos)
        << r.err;
    // The three earlier files were good, but a failed run leaves no partial output. The runs
    // before this one wrote to standard output or only checked, so nothing else could have made
    // the file.
    EXPECT_FALSE(ZelFileExists(Path("shipped.csv")));
}

}  // namespace

namespace {

TEST_F(ZelrunInputs, AnOutputSplitByAFieldWritesAFileForEachValue) {
    fs::create_directory(dir_ / "out");
    // Order 4 has a status that cannot be a file name. The map's filter drops it in the first run,
    // which shows that only records that pass the filter choose a file.
    ZelWriteFile(Path("orders.csv"), "id,customer,amount,status\n1,ada,1.00,shipped\n2,bo,2.00,open\n"
                                     "3,cy,3.50,shipped\n4,di,4.00,../../etc\n");
    ZelWriteFile(Path("split.map"), "map split\n\ninput Orders\n  adapter FILE \"path=orders.csv\"\n"
                                    "  format csv header\n  field id integer\n  field status text\n\n"
                                    "output ByStatus\n  adapter FILE \"path=out/{status}.csv header=yes\"\n"
                                    "  format csv header\n  from Orders where id < 4\n  field id = id\n"
                                    "  field status = status\n");
    ZelProgramResult r = Run({"split.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ZelScratchDir::FilesIn(Path("out")), (std::vector<std::string>{"open.csv", "shipped.csv"}));
    // Each file gets its own header, and its rows keep the order of the input: 1 and 3.
    EXPECT_EQ(ZelReadFile(Path("out/shipped.csv")), "id,status\n1,shipped\n3,shipped\n");
    EXPECT_EQ(ZelReadFile(Path("out/open.csv")), "id,status\n2,open\n");
    // A value that would leave the folder fails the run, and nothing changes.
    std::string map = ZelReadFile(Path("split.map"));
    // The new condition lets order 4 through. It comes last, after the run has already taken rows
    // for both valid files.
    map.replace(map.find("where id < 4"), 12, "where id > 0");
    ZelWriteFile(Path("split.map"), map);
    r = Run({"split.map"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("the value '../../etc' of status holds '/'"), std::string::npos) << r.err;
    // The same two names and no others: no file for the refused value and nothing left over from
    // the failed run.
    EXPECT_EQ(ZelScratchDir::FilesIn(Path("out")), (std::vector<std::string>{"open.csv", "shipped.csv"}));
    EXPECT_EQ(ZelReadFile(Path("out/open.csv")), "id,status\n2,open\n");
}

}  // namespace

namespace {

TEST_F(ZelrunInputs, EachRecordOfAWildcardCanSayWhichFileItCameFrom) {
    fs::create_directory(dir_ / "logs");
    // The files have no source column; name_column adds it to each record, and the map declares it
    // like any other field.
    ZelWriteFile(Path("logs/mon.csv"), "id,amount\n1,1.50\n2,2.00\n");
    ZelWriteFile(Path("logs/tue.csv"), "id,amount\n3,4.00\n");
    ZelWriteFile(Path("days.map"), "map days\n\ninput Orders\n"
                                   "  adapter FILE \"path=logs/*.csv header=yes name_column=source\"\n"
                                   "  format csv header\n  field id integer\n  field amount decimal(10,2)\n"
                                   "  field source text\n\noutput ByFile\n  adapter FILE \"path=-\"\n"
                                   "  format csv header\n  from Orders group by source\n  field source = source\n"
                                   "  field total = sum(amount)\n");
    ZelProgramResult r = Run({"days.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The value is the path as matched by the pattern, folder included. Grouping by it keeps the
    // files apart: 1.50 + 2.00 for the first, and 4.00 alone for the second.
    EXPECT_EQ(r.out, "source,total\nlogs/mon.csv,3.50\nlogs/tue.csv,4.00\n");
}

}  // namespace
