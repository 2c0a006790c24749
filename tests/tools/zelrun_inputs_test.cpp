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

class ZelrunInputs : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(ZELRUN_TEST_MAPS))
            fs::copy(entry.path(), dir_ / entry.path().filename().string());
    }
    ZelProgramResult Run(std::vector<std::string> args, const std::string* input = nullptr) {
        args.insert(args.begin(), ZELRUN_PATH);
        return ZelRunProgram(args, dir_.path(), input);
    }
    // Runs a shell command in the folder; true when it worked.
    bool Shell(const std::string& command) {
        return std::system(("cd '" + dir_.path() + "' && " + command + " 2>/dev/null").c_str()) == 0;
    }
    std::string Path(const std::string& name) const { return dir_ / name; }

    ZelScratchDir dir_;
};

const char kShipped[] = "id,customer,amount\n1,ADA,12.50\n3,CHEN,100.25\n5,EMIL,42.00\n";

TEST_F(ZelrunInputs, CompressedInputsAndOutputsNeedNoOtherProgram) {
    if (!Shell("command -v gzip && command -v zstd")) GTEST_SKIP() << "the gzip and zstd programs are not installed";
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
    ZelWriteFile(Path("shipped.csv"), "kept\n");
    r = Run({"-i", "Orders=cut.gz", "orders.map"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("cut.gz: the compressed data is cut short at byte " + std::to_string(packed.size() - 4)),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ZelReadFile(Path("shipped.csv")), "kept\n");
}

TEST_F(ZelrunInputs, LenientCsvOptionsReadWhatTheStrictReaderRejects) {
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
    ZelWriteFile(Path("people.csv"), "# exported by the shop\n ada ; 36 ; \"London; UK\"\n\"bo\"b;41\n");
    auto write = [&](const std::string& options) {
        std::string text = map;
        text.replace(text.find("OPTIONS"), 7, options);
        ZelWriteFile(Path("people.map"), text);
    };
    write(" quotes lenient ragged pad comments \"#\" trim");
    ZelProgramResult r = Run({"people.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "name,age,city\nada,36,London; UK\n\"bo\"\"b\",41,(none)\n");
    // Without them every one of those records is a reject (or, for the
    // comment, a record with too few fields).
    write("");
    r = Run({"people.map"});
    EXPECT_EQ(r.out, "name,age,city\n") << r.err;
    EXPECT_EQ(ZelReadFile(Path("rejects.txt")),
              "# exported by the shop\n ada ; 36 ; \"London; UK\"\n\"bo\"b;41\n");
}

}  // namespace
