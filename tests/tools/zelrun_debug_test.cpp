// zelrun's debugger as a user meets it on a terminal: --debug prints every
// rule as it is evaluated; --break stops at a rule or a function call with a
// prompt, where print, breakpoints, step, continue and quit are typed in a
// scripted conversation over a pseudo-terminal. Quit aborts the run and
// leaves the output as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "tools/process.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh fixture object and so its own scratch folder, filled from the map folder
// before the test body starts. The folder is handed to the program as its working directory, so
// the tests can name "orders.map" without a path and find shipped.csv under dir_.
class ZelrunDebug : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(ZELRUN_TEST_MAPS))
            fs::copy(entry.path(), dir_ / entry.path().filename().string());
    }
    // The list is taken by value so that the program path can be put in front as the first
    // argument without touching the caller's list.
    std::vector<std::string> Args(std::vector<std::string> args) {
        args.insert(args.begin(), ZELRUN_PATH);
        return args;
    }
    // The debugger reports the map by its full path even though it was started with the bare name.
    // The place is "line:column", so "21:3" gives "<folder>/orders.map:21:3".
    std::string Location(const std::string& place) { return (dir_ / "orders.map") + ":" + place; }
    ZelScratchDir dir_;
};

TEST_F(ZelrunDebug, DebugPrintsEveryRuleWithItsLocationTextAndValue) {
    ZelProgramResult r = ZelRunProgram(Args({"--debug", "--quiet", "orders.map"}), dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The text stops right after the arrow so that it serves twice: with true or false added it is
    // a complete line, and on its own it counts evaluations of the rule.
    const std::string where = "rule 0 " + Location("19:15") + ": where status = \"shipped\" -> ";
    // Only presence is checked, not order. The two rule 3 lines come from different orders, 12.50
    // and 100.25, which shows that the value is taken anew for each record.
    for (const std::string& line :
         {where + "true\n", "rule 1 " + Location("20:3") + ": field id       = id -> 1\n",
          "rule 2 " + Location("21:3") + ": field customer = upper(customer) -> ADA\n",
          "rule 3 " + Location("22:3") + ": field amount   = amount -> 12.50\n", where + "false\n",
          "rule 3 " + Location("22:3") + ": field amount   = amount -> 100.25\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    size_t wheres = 0;
    // Stepping one character past each match keeps the search from finding the same place again.
    for (size_t at = 0; (at = r.out.find(where, at)) != std::string::npos; ++at) ++wheres;
    EXPECT_EQ(wheres, 5u) << "one where per order";
    // The header with its newline is 19 characters and "1," is 2 more, so 21 characters reach just
    // into the first data row.
    EXPECT_EQ(ZelReadFile(dir_ / "shipped.csv").substr(0, 21), "id,customer,amount\n1,");
}

TEST_F(ZelrunDebug, APromptAtABreakpointPrintsStepsContinuesAndQuits) {
    // The marker has to be in place before the program starts; it is compared again after the
    // quit.
    ZelWriteFile(dir_ / "shipped.csv", "kept\n");
    // Breakpoints are numbered in command line order, so the location is 1 and the function 2.
    // Both lead to the rule at 21:3, which is the one that calls upper.
    ZelPtyProgram p(Args({"--break", "orders.map:21", "--break", "upper()", "orders.map"}), dir_.path());
    ASSERT_TRUE(p.ReadUntil("(zelrun) ", 20)) << p.output();
    EXPECT_NE(p.output().find("breakpoint 1 (orders.map:21) at " + Location("21:3") +
                              ": field customer = upper(customer)"),
              std::string::npos)
        << p.output();
    EXPECT_EQ(p.output().find("rule 0"), std::string::npos) << "without --debug no trace";

    // The commands are typed one at a time, and each answer is awaited before the next, so a
    // failure stops the script at the step that went wrong.
    p.Type("print\n");
    ASSERT_TRUE(p.ReadUntil("value: ADA", 20)) << p.output();
    EXPECT_NE(p.output().find("rule: field customer = upper(customer)"), std::string::npos) << p.output();
    p.Type("b\n");
    ASSERT_TRUE(p.ReadUntil("2  upper()", 20)) << p.output();
    EXPECT_NE(p.output().find("1  orders.map:21"), std::string::npos);
    // A step goes to the next rule, 22:3, although no breakpoint is set there.
    p.Type("step\n");
    ASSERT_TRUE(p.ReadUntil("step at " + Location("22:3") + ": field amount   = amount", 20)) << p.output();
    p.Type("p\n");
    ASSERT_TRUE(p.ReadUntil("value: 12.50", 20)) << p.output();
    p.Type("nonsense\n");
    ASSERT_TRUE(p.ReadUntil("unknown command 'nonsense'", 20)) << p.output();
    p.Type("c\n");
    // The next shipped order: the customer rule again, where both
    // breakpoints meet (the location one is named).
    ASSERT_TRUE(p.ReadUntil("breakpoint 1 (orders.map:21)", 20)) << p.output();
    // Order 2 is not shipped, so its field rules never run and the next value of the customer rule
    // is CHEN from order 3.
    p.Type("p\n");
    ASSERT_TRUE(p.ReadUntil("value: CHEN", 20)) << p.output();
    p.Type("quit\n");
    EXPECT_EQ(p.Wait(), 4) << p.output();
    EXPECT_NE(p.output().find("quitting: the run is aborted"), std::string::npos);
    EXPECT_NE(p.output().find("map failed with code 1: Map aborted"), std::string::npos) << p.output();
    EXPECT_EQ(ZelReadFile(dir_ / "shipped.csv"), "kept\n") << "an aborted run leaves the output as it was";
}

TEST_F(ZelrunDebug, ContinuingToTheEndCompletesTheRun) {
    ZelPtyProgram p(Args({"--break", "upper", "orders.map"}), dir_.path());
    // These are the customers of the three shipped orders in input order. The function breakpoint
    // stops once for each, and after the third continue nothing is left to stop at, so the program
    // ends by itself with 0.
    for (const char* customer : {"ADA", "CHEN", "EMIL"}) {
        ASSERT_TRUE(p.ReadUntil("(zelrun) ", 20)) << p.output();
        p.Type("p\n");
        ASSERT_TRUE(p.ReadUntil(std::string("value: ") + customer, 20)) << p.output();
        p.Type("c\n");
    }
    EXPECT_EQ(p.Wait(), 0) << p.output();
    EXPECT_NE(ZelReadFile(dir_ / "shipped.csv").find("3,CHEN,100.25"), std::string::npos);
}

TEST_F(ZelrunDebug, TheEndOfInputAtThePromptQuits) {
    ZelWriteFile(dir_ / "shipped.csv", "kept\n");
    ZelPtyProgram p(Args({"--break", "orders.map:20:3", "orders.map"}), dir_.path());
    ASSERT_TRUE(p.ReadUntil("(zelrun) ", 20)) << p.output();
    // The terminal turns this byte into an end of input when the line is empty, so the prompt sees
    // its input close and not a typed character.
    p.Type("\x04");  // Ctrl-D
    EXPECT_EQ(p.Wait(), 4) << p.output();
    EXPECT_EQ(ZelReadFile(dir_ / "shipped.csv"), "kept\n");
}

}  // namespace
