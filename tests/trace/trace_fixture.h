// A scratch folder that tests of trace files work in: the test runs with it
// as the current directory (so relative paths point into it), and it is
// removed afterwards.
#ifndef ZEL_TESTS_TRACE_FIXTURE_H
#define ZEL_TESTS_TRACE_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"

class TraceFolder : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = std::make_unique<ZelScratchDir>();
        // Trace files are shared by their resolved path.
        char* resolved = realpath(scratch_->path().c_str(), nullptr);
        ASSERT_NE(resolved, nullptr);
        dir_ = resolved;
        free(resolved);
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        ASSERT_EQ(mkdir("sub", 0700), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(old_), 0);
        scratch_.reset();
    }

    static bool Exists(const char* path) { return ZelFileExists(path); }
    static std::string Read(const char* path) { return ZelReadFile(path); }
    static std::vector<std::string> Lines(const char* path) {
        std::vector<std::string> lines;
        std::istringstream in(Read(path));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The line after its "<pid-tid>:\t" prefix (each id at least three
    // digits), or "<no prefix>".
    static std::string Body(const std::string& line) {
        size_t at = 0;
        auto digits = [&](char stop) {
            size_t from = at;
            while (at < line.size() && isdigit(static_cast<unsigned char>(line[at]))) ++at;
            bool ok = at - from >= 3 && at < line.size() && line[at] == stop;
            ++at;
            return ok;
        };
        if (line.empty() || line[at++] != '<' || !digits('-') || !digits('>')) return "<no prefix>";
        if (line.compare(at, 2, ":\t") != 0) return "<no prefix>";
        return line.substr(at + 2);
    }

    std::unique_ptr<ZelScratchDir> scratch_;
    std::string dir_;
    char old_[4096];
};

#endif
