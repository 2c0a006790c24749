/*
 * Checks how the library settles its home directory, configuration path and simple trace file.
 * Tests that depend on start-up variables run a separate probe process through RunProbe and
 * examine its output, its error text or the trace it wrote. The buffer-size and configuration-path
 * tests call the library in this process instead.
 */
#include "zel.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <sstream>
#include <string>

#include "support/files.h"

namespace {

struct ProbeRun {
    std::string out, err;
};

// Runs the probe host with exactly the environment `env` (NAME=value words).
ProbeRun RunProbe(const std::string& env) {
    ZelScratchDir dir;
    std::string errFile = dir / "probe_err";
    // A coverage build's counts of the probe go where the suite's go, and a
    // sanitized build's probe runs with the suite's sanitizer settings.
    std::string keep;
    for (const char* name : {"LLVM_PROFILE_FILE", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = getenv(name)) keep += std::string("'") + name + "=" + value + "' ";
    // env -i empties the environment, so only the kept variables and env reach the probe. The
    // words of env go to the shell unquoted, so their values must hold no blanks or shell
    // characters.
    std::string cmd = "env -i " + keep + env + " " ZEL_ENV_PROBE " 2>" + errFile;
    ProbeRun run;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) run.out += buf;
    // pclose waits for the probe to end, so its error file is complete before it is read.
    if (p) pclose(p);
    run.err = ZelReadFile(errFile);
    return run;
}

TEST(HomeDir, OverrideFromThe32BitVariable) {
    // The 32-bit variable wins over the plain one, and a closing slash is added to either.
    EXPECT_EQ(RunProbe("VRS_HOME_DIR_32=/opt/a VRS_HOME_DIR=/opt/b").out, "home=/opt/a/\n");
    EXPECT_EQ(RunProbe("VRS_HOME_DIR=/opt/b").out, "home=/opt/b/\n");
    EXPECT_EQ(RunProbe("").out, "rc=-28\n");
}

TEST(HomeDir, DebugVariableReportsTheOverride) {
    ProbeRun run = RunProbe("VRS_HOME_DIR_32=/h VRS_DEBUG_HOME_DIR=1");
    EXPECT_EQ(run.err,
              "looking for VRS_HOME_DIR_32\nOn 32 version\nSET CMD:\n>VRS_HOME_DIR=/h<\nwhen I get it:\n>/h<");
}

TEST(HomeDir, TooLongOverrideIsSkippedAndSaid) {
    std::string longValue(300, 'x');
    ProbeRun run = RunProbe("VRS_HOME_DIR_32=/" + longValue + " VRS_HOME_DIR=/keep");
    EXPECT_EQ(run.out, "home=/keep/\n");
    EXPECT_NE(run.err.find("VRS_HOME_DIR_32"), std::string::npos);
    // The longest value that fits is taken.
    std::string fits = "/" + std::string(277, 'y');
    // The value is 1 + 277 = 278 characters, and the added slash makes 279 in the output.
    EXPECT_EQ(RunProbe("VRS_HOME_DIR_32=" + fits).out, "home=" + fits + "/\n");
}

TEST(HomeDir, BufferSizes) {
    setenv("VRS_HOME_DIR", "/x", 1);
    char buffer[8] = "zzzzzzz";
    // "/x/" needs three characters and a terminator, so 3 is refused with the buffer untouched and
    // 4 is enough.
    EXPECT_EQ(zelGetHomeDir(buffer, 3), ZEL_E_BUFFER_TOO_SMALL);
    EXPECT_STREQ(buffer, "zzzzzzz");
    EXPECT_EQ(zelGetHomeDir(buffer, 4), 0);
    EXPECT_STREQ(buffer, "/x/");
    EXPECT_EQ(zelGetHomeDir(nullptr, 4), ZEL_E_NULL_ARGUMENT);
}

TEST(ConfigPath, SetAndGet) {
    char buffer[4200];
    // Expects that nothing in this process has set the path yet.
    EXPECT_EQ(zelGetVRSINI(buffer, sizeof buffer), ZEL_E_NOT_FOUND);
    EXPECT_EQ(zelSetVRSINI(""), ZEL_E_NOT_FOUND);
    EXPECT_EQ(zelSetVRSINI(nullptr), ZEL_E_NOT_FOUND);
    // 4095 characters and a terminator fill 4096 bytes. The refused longer path leaves the earlier
    // one in place.
    std::string max(4095, 'p'), over(4096, 'q');
    EXPECT_EQ(zelSetVRSINI(max.c_str()), 0);
    EXPECT_EQ(zelSetVRSINI(over.c_str()), ZEL_E_BUFFER_TOO_SMALL);
    ASSERT_EQ(zelGetVRSINI(buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), max);
    EXPECT_EQ(zelSetVRSINI("/etc/zel.ini"), 0);
    // The path has 12 characters, so 13 bytes are needed.
    EXPECT_EQ(zelGetVRSINI(buffer, 12), ZEL_E_BUFFER_TOO_SMALL);
    ASSERT_EQ(zelGetVRSINI(buffer, 13), 0);
    EXPECT_STREQ(buffer, "/etc/zel.ini");
}

TEST(SimpleTrace, FirstVariableWinsAndLinesCarryThePrefix) {
    ZelScratchDir dir;
    std::string a = dir / "zel_vrspi.log", b = dir / "zel_orvpi.log";
    RunProbe("VRSPI_LOG=" + a + " ORVPI_LOG=" + b);
    std::string trace = ZelReadFile(a);
    EXPECT_EQ(ZelReadFile(b), "");
    unsigned pid = 0, id = 0;
    unsigned long tid = 0;
    char sign = 0;
    std::istringstream lines(trace);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        char type[8] = "";
        // Five values are counted because %*x reads the address without storing it.
        ASSERT_EQ(sscanf(line.c_str(), "<%u-%lu>:\t%c %4s 0x0x%*x %u", &pid, &tid, &sign, type, &id), 5) << line;
        EXPECT_EQ(line[0], '<');
        EXPECT_GE(line.find('-'), 4u) << "ids are padded to three digits: " << line;
        EXPECT_EQ(sign, count == 0 ? '+' : '-');
        EXPECT_STREQ(type, "000a");
        // Both lines carry id 1 because they tell of the same object.
        EXPECT_EQ(id, 1u);
        ++count;
    }
    EXPECT_EQ(count, 2) << trace;
    RunProbe("ORVPI_LOG=" + b);
    EXPECT_NE(ZelReadFile(b).find("+ 000a"), std::string::npos);
}

}  // namespace
