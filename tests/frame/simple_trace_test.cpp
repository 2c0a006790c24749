// The simple trace file: whole lines with the process and thread prefix,
// never mixed between threads, and a file that cannot be opened or written
// costs the lines, never a crash or a part of a line.
#include "frame/simple_trace.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_faults.h"
#include "support/files.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text after a line's "<pid-tid>:\t" prefix (at least three digits
// each); false when the line has no such prefix.
bool TextAfterPrefix(const std::string& line, std::string& text) {
    size_t at = 0;
    auto digits = [&] {
        size_t from = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
        return at - from >= 3;
    };
    if (line.compare(0, 1, "<") != 0) return false;
    at = 1;
    if (!digits() || line.compare(at, 1, "-") != 0) return false;
    ++at;
    if (!digits() || line.compare(at, 3, ">:\t") != 0) return false;
    text = line.substr(at + 3);
    return true;
}

// The texts of the lines, each checked for its prefix.
std::vector<std::string> Texts(const std::string& text) {
    std::vector<std::string> texts;
    for (const std::string& line : Lines(text)) {
        std::string after = line;
        EXPECT_TRUE(TextAfterPrefix(line, after)) << line.substr(0, 80);
        texts.push_back(after);
    }
    return texts;
}

TEST(SimpleTrace, LinesOfManyThreadsStayWholeAndInOrder) {
    ZelScratchDir dir;
    const std::string path = dir / "trace.log";
    const int kThreads = 8, kLines = 200;
    const std::string longText(3000, 'L');  // longer than the line buffer
    {
        CZelSimpleTrace trace(path.c_str());
        ASSERT_TRUE(trace.IsOpen());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i)
                    trace.Printf("thread %d line %d %s", t, i, i % 10 == 0 ? longText.c_str() : "short");
            });
        for (auto& th : threads) th.join();
    }
    std::vector<std::string> texts = Texts(ZelReadFile(path));
    ASSERT_EQ(texts.size(), static_cast<size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const std::string& text : texts) {
        int t = -1, i = -1;
        char tail[16] = "";
        ASSERT_EQ(sscanf(text.c_str(), "thread %d line %d %15s", &t, &i, tail), 3) << text.substr(0, 60);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[t]++);
        EXPECT_EQ(text.substr(text.rfind(' ') + 1), i % 10 == 0 ? longText : "short");
    }
}

TEST(SimpleTrace, AFileThatCannotBeOpenedIsSaidOnceAndCostsNothingElse) {
    ZelScratchDir dir;
    const std::string path = dir / "missing/trace.log";
    testing::internal::CaptureStderr();
    CZelSimpleTrace trace(path.c_str());
    trace.Printf("nobody reads %s", "this");
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(trace.IsOpen());
    EXPECT_NE(said.find(path + "' cannot be opened: No such file or directory"), std::string::npos) << said;
    EXPECT_FALSE(ZelFileExists(path));
    // No path: no trace, and nothing said.
    testing::internal::CaptureStderr();
    CZelSimpleTrace none(nullptr);
    none.Printf("nothing");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(none.IsOpen());
}

// Every file call of a trace's life failing in turn (open, each line's
// write and flush, close): what reaches the file is whole lines in their
// order, and a line whose write failed is missing whole.
TEST(SimpleTrace, AFailingFileCallLosesLinesNeverPartsOfThem) {
    ZelScratchDir dir;
    const std::string path = dir / "trace.log";
    const std::vector<std::string> all = {"first", std::string(2000, 'x'), "third"};
    ZelFileFaults faults;
    long runs = ZelEachFileFault(faults, ZelFault::kError, [&](long n) {
        testing::internal::CaptureStderr();
        {
            CZelSimpleTrace trace(path.c_str());
            for (const std::string& text : all) trace.Printf("%s", text.c_str());
        }
        std::string said = testing::internal::GetCapturedStderr();
        faults.Disarm();
        ZelFileFaults::Pause pause;
        std::vector<std::string> texts = Texts(ZelReadFile(path));
        if (!faults.Failed()) {
            EXPECT_EQ(texts, all) << n;
            return;
        }
        std::string call = faults.FailedCall();
        if (call == "fopen") {
            EXPECT_TRUE(texts.empty()) << n;
            EXPECT_NE(said.find("cannot be opened"), std::string::npos) << said;
            return;
        }
        // The lines that arrived are the written ones, each whole.
        size_t at = 0;
        for (const std::string& text : texts) {
            while (at < all.size() && all[at] != text) ++at;
            EXPECT_LT(at, all.size()) << "call " << n << " (" << call << "): unexpected line " << text.substr(0, 40);
            ++at;
        }
        if (call == "fwrite") { EXPECT_EQ(texts.size(), all.size() - 1) << n; }
        if (call == "fflush" || call == "fclose") { EXPECT_EQ(texts, all) << n << " " << call; }
    });
    EXPECT_GE(runs, 8);  // open, three writes and flushes, close
}

}  // namespace
