// Partitioned runs as a user makes them: the map run as N parts
// (zelrun --part K/N), then the merge (zelrun --merge N), give the same
// bytes as one zelrun over the whole input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "tools/process.h"

namespace {

namespace fs = std::filesystem;

// Sales with notes that hold separators, quotes and line breaks inside
// quotes, so that a split that cut a record would show.
std::string Sales(int rows, bool mistakes) {
    std::string data = "id,customer,day,note,amount,qty\n";
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffff; };
    for (int i = 1; i <= rows; ++i) {
        uint32_t r = next();
        std::string note;
        switch (r % 5) {
            case 0: note = "plain"; break;
            case 1: note = "\"a, b\""; break;
            case 2: note = "\"two\nlines\""; break;
            case 3: note = "\"say \"\"hi\"\"\""; break;
            default: note = "\"\r\nid,customer\n\""; break;  // looks like a header after a line break
        }
        std::string amount = std::to_string(next() % 1000) + "." + std::to_string(10 + next() % 90);
        if (mistakes && i % 997 == 0) amount = "n/a";
        data += std::to_string(i) + "," + std::to_string(next() % 211) + ",2026-01-" + std::to_string(10 + next() % 20) +
                "," + note + "," + amount + "," + std::to_string(next() % 4) + "\n";
    }
    return data;
}

std::string Customers() {
    std::string data = "customer_id,name\n";
    for (int c = 0; c < 200; c += 1) {
        data += std::to_string(c) + ",\"name " + std::to_string(c) + ", ltd\"\n";
        if (c % 50 == 0) data += "c" + std::to_string(c) + ",not a number\n";  // a reject of the lookup
    }
    return data;
}

class Parts : public ::testing::Test {
protected:
    ZelProgramResult Run(const std::string& cwd, std::vector<std::string> args) {
        args.insert(args.begin(), ZELRUN_PATH);
        args.insert(args.begin() + 1, "-q");
        return ZelRunProgram(args, cwd);
    }

    // A folder `name` holding `files` (copied from the folder `from`) and the data.
    std::string Folder(const std::string& name, const std::string& from) {
        std::string folder = dir_ / name;
        fs::copy(from, folder, fs::copy_options::recursive);
        ZelWriteFile(folder + "/sales.csv", sales_);
        ZelWriteFile(folder + "/sales_mixed.csv", mixed_);
        ZelWriteFile(folder + "/customers.csv", Customers());
        return folder;
    }

    // Runs `map` once whole and as `parts` parts and their merge, in one
    // folder (the places in messages stay the same), and expects every merged
    // target (`.all.`) to hold the bytes of the whole run's. Returns how many
    // targets were compared.
    size_t ExpectSameBytes(const std::string& from, const std::string& map, int parts) {
        std::string tag = map + "." + std::to_string(parts);
        std::string split = Folder(tag, from), whole = split + "/out.whole";
        ZelProgramResult r = Run(split, {map});
        EXPECT_EQ(r.status, 0) << map << ": " << r.err;
        fs::rename(split + "/out", whole);
        for (int k = 0; k < parts; ++k) {
            r = Run(split, {"--part", std::to_string(k) + "/" + std::to_string(parts), map});
            EXPECT_EQ(r.status, 0) << map << " part " << k << "/" << parts << ": " << r.err;
        }
        r = Run(split, {"--merge", std::to_string(parts), map});
        EXPECT_EQ(r.status, 0) << map << " merge of " << parts << ": " << r.err;
        size_t compared = 0;
        for (const auto& e : fs::directory_iterator(whole)) {
            std::string name = e.path().filename().string();
            if (name.find(".all.") == std::string::npos) continue;
            ++compared;
            std::string merged = split + "/out/" + name;
            EXPECT_TRUE(fs::exists(merged)) << tag << ": " << name;
            if (fs::exists(merged)) {
                EXPECT_TRUE(ZelReadFile(e.path().string()) == ZelReadFile(merged))
                    << tag << ": " << name << " differs from the whole run's";
            }
        }
        return compared;
    }

    ZelScratchDir dir_;
    std::string sales_ = Sales(30000, false);
    std::string mixed_ = Sales(30000, true);
};

TEST_F(Parts, GroupedSortedJoinedAndPlainMapsMergeToTheBytesOfOneRun) {
    for (const char* map : {"bench_group.map", "bench_keyed.map", "bench_sorted.map", "bench_join.map"})
        for (int parts : {1, 2, 3, 8}) EXPECT_GT(ExpectSameBytes(ZELRUN_PARTS_MAPS, map, parts), 0u) << map;
}

// The shipped examples, their outputs written per part ({part} put into
// their paths). The SQLite ones read and write a database, which parts do not split.
TEST_F(Parts, EveryExampleMapMergesToTheBytesOfOneRun) {
    std::string examples = dir_ / "examples";
    fs::copy(ZEL_EXAMPLE_MAPS, examples, fs::copy_options::recursive);
    std::vector<std::string> maps;
    for (const auto& e : fs::directory_iterator(examples)) {
        std::string name = e.path().filename().string();
        if (e.path().extension() != ".map" || name.rfind("sqlite_", 0) == 0) continue;
        std::string text = ZelReadFile(e.path().string());
        // path=out/NAME.EXT becomes path=out/NAME.{part}.EXT
        for (size_t at = text.find("path=out/"); at != std::string::npos; at = text.find("path=out/", at + 1)) {
            size_t dot = text.find('.', at);
            if (dot != std::string::npos) text.insert(dot, ".{part}");
        }
        ZelWriteFile(e.path().string(), text);
        maps.push_back(name);
    }
    ASSERT_GE(maps.size(), 6u);
    for (const std::string& map : maps)
        for (int parts : {2, 5}) EXPECT_GT(ExpectSameBytes(examples, map, parts), 0u) << map;
}

TEST_F(Parts, MistakesAreSaidAndNothingIsMergedFromMissingParts) {
    std::string folder = Folder("faults", ZELRUN_PARTS_MAPS);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--part", "3/3", "bench_group.map"}, 2, "K is 0 to N-1"},
        {{"--part", "1/0", "bench_group.map"}, 2, "the number of parts is 1 to"},
        {{"--part", "half", "bench_group.map"}, 2, "expected K/N"},
        {{"--part", "0/2", "-o", "Revenue=out/one.csv", "bench_group.map"}, 4, "put {part} in its path"},
        {{"--part", "0/2", "-i", "Sales=-", "bench_group.map"}, 4, "split it by a key with 'partition by FIELD'"},
        {{"-p", "Part=2/1", "bench_group.map"}, 4, "map setting Part: part '2/1'"},
    };
    for (const Case& c : cases) {
        ZelProgramResult r = Run(folder, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[1] << ": " << r.err;
    }
    // Parts 0 and 2 of 3 ran, 1 did not: the merge names it and writes nothing.
    for (const char* part : {"0/3", "2/3"}) ASSERT_EQ(Run(folder, {"--part", part, "bench_sorted.map"}).status, 0);
    ZelProgramResult r = Run(folder, {"--merge", "3", "bench_sorted.map"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("by_amount.1.csv.zelpart"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("did that part run and succeed?"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(folder + "/out/by_amount.all.csv"));
    EXPECT_FALSE(fs::exists(folder + "/out/document.all.json"));
}

TEST_F(Parts, ALookupThatAlsoFeedsAnOutputIsNotSplit) {
    std::string folder = Folder("lookup", ZELRUN_PARTS_MAPS);
    std::string text = ZelReadFile(folder + "/bench_join.map");
    text += "\noutput AllCustomers\n  adapter FILE \"path=out/customers.{part}.csv mkdirs=yes\"\n  format csv header\n"
            "  from Customers\n  field name = name\n";
    ZelWriteFile(folder + "/bench_join.map", text);
    ZelProgramResult r = Run(folder, {"--part", "0/2", "bench_join.map"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("card Customers is a lookup"), std::string::npos) << r.err;
    EXPECT_EQ(Run(folder, {"bench_join.map"}).status, 0) << "a whole run reads it as before";
}

// A SQLite input that the adapter splits (partition=customer
// part={part}/{parts}: a WHERE on a hash of the column, its numbers bound).
TEST_F(Parts, ASqliteInputIsSplitByTheAdapter) {
    std::string folder = Folder("sqlite", ZELRUN_PARTS_MAPS);
    std::string examples = dir_ / "sqlite-examples";
    fs::copy(ZEL_EXAMPLE_MAPS, examples, fs::copy_options::recursive);
    ZelProgramResult r = Run(examples, {"sqlite_export.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::copy(examples + "/data/shop.db", folder + "/shop.db");
    r = Run(folder, {"sqlite_parts.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string whole = ZelReadFile(folder + "/out/bycust.all.csv");
    std::string listed = ZelReadFile(folder + "/out/listed.all.csv");
    fs::remove_all(folder + "/out");
    std::string rows;
    for (const char* part : {"0/3", "1/3", "2/3"}) {
        r = Run(folder, {"--part", part, "sqlite_parts.map"});
        ASSERT_EQ(r.status, 0) << part << ": " << r.err;
    }
    for (int k = 0; k < 3; ++k) rows += ZelReadFile(folder + "/out/listed." + std::to_string(k) + ".csv").substr(12);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), std::count(listed.begin(), listed.end(), '\n') - 1)
        << "every row in exactly one part:\n" << rows;
    EXPECT_GT(rows.size(), 0u);
    r = Run(folder, {"--merge", "3", "sqlite_parts.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ZelReadFile(folder + "/out/bycust.all.csv"), whole);

    std::string text = ZelReadFile(folder + "/sqlite_parts.map");
    ZelWriteFile(folder + "/bad.map", text.replace(text.find("part={part}/{parts}"), 19, "part=3/2"));
    r = Run(folder, {"bad.map"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("must be K/N with 0 <= K < N"), std::string::npos) << r.err;
}

// Data split already, one file per part: each part reads its own file whole.
TEST_F(Parts, AnInputWithPartInItsPathIsReadWholeByItsPart) {
    std::string folder = dir_ / "presplit";
    fs::create_directory(folder);
    ZelWriteFile(folder + "/in.0.csv", "a\n1\n2\n");
    ZelWriteFile(folder + "/in.1.csv", "a\n3\n");
    ZelWriteFile(folder + "/m.map", "map m\ninput I\n  adapter FILE \"path=in.{part}.csv\"\n  format csv header\n"
                                    "  field a integer\noutput O\n  adapter FILE \"path=out.{part}.csv\"\n"
                                    "  format csv header\n  from I\n  field a = a * 10\n");
    for (const char* part : {"0/2", "1/2"}) ASSERT_EQ(Run(folder, {"--part", part, "m.map"}).status, 0) << part;
    ZelProgramResult r = Run(folder, {"--merge", "2", "m.map"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ZelReadFile(folder + "/out.all.csv"), "a\n10\n20\n30\n");
}

}  // namespace
