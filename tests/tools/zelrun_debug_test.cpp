// zelrun's debugger as a user meets it on a terminal: --debug prints every
// rule as it is evaluated; --break stops at a rule or a function call with a
// prompt, where print, breakpoints, step, continue and quit are typed in a
// scripted conversation over a pseudo-terminal. Quit aborts the run and
// leaves the output as it was. One scripted session per family of commands
// (printing expressions, the record, breakpoints and watches, moving on)
// checks the whole transcript line by line.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "tools/process.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch folder holding copies of the sample maps, runs zelrun there, and
// compares what arrives with exact text. Trace output is collected through pipes, while prompts
// need a pseudo-terminal, driven either by hand with ReadUntil and Type or by Session, which turns
// a list of commands into a transcript of lines. Tests that count bytes, records and hits write
// their own small shop first, so the numbers in their expected lines follow from the data in
// WriteShop. Exit status 0 stands for a completed run and 4 for one aborted at the prompt.
class ZelrunDebug : public ::testing::Test {
protected:
    // The maps are copied because the runs write their results, such as shipped.csv, into the
    // folder they run in. The source folder stays unchanged and no test sees another's output.
    void SetUp() override {
        for (const auto& entry : fs::directory_iterator(ZELRUN_TEST_MAPS))
            fs::copy(entry.path(), dir_ / entry.path().filename().string());
    }
    // Takes the list by value, so putting the program's path in front changes only this copy. The
    // child changes to the scratch folder before execv, so ZELRUN_PATH has to be valid from there
    // too.
    std::vector<std::string> Args(std::vector<std::string> args) {
        args.insert(args.begin(), ZELRUN_PATH);
        return args;
    }
    // Builds the full path, since zelrun reports locations that way even when the map was named on
    // the command line as plain orders.map. The place is line:column, as in 21:3, or any text that
    // follows the colon.
    std::string Location(const std::string& place) { return (dir_ / "orders.map") + ":" + place; }

    // Runs zelrun over a pseudo-terminal, typing each command at its prompt
    // (and waiting for the run's end after the last); the transcript as
    // lines, the commands echoed after their prompts, the scratch folder
    // written DIR.
    std::vector<std::string> Session(const std::vector<std::string>& args, const std::vector<std::string>& commands,
                                     int* status) {
        ZelPtyProgram p(Args(args), dir_.path());
        for (size_t k = 0; k < commands.size(); ++k) {
            // ReadUntil counts matches in everything read since the start, not just in new output.
            // Command k therefore waits for prompt k + 1: the first command for one prompt, the
            // third for three. Waiting for a single prompt would succeed at once from the second
            // command on and type ahead of the program.
            if (!p.ReadUntil("(zelrun) ", 20, k + 1)) {
                // A missing prompt is recorded as a failure without leaving the function, so the
                // caller still gets the transcript so far and its comparison shows where the
                // conversation went off course.
                ADD_FAILURE() << "no prompt for '" << commands[k] << "':\n" << p.output();
                break;
            }
            p.Type(commands[k] + "\n");
        }
        *status = p.Wait();
        // The terminal sends each newline as carriage return and newline. Without the carriage
        // returns the lines equal plain string literals.
        std::string text;
        for (char ch : p.output())
            if (ch != '\r') text += ch;
        // The scratch path is known only at run time, so it is replaced to let the expected lines
        // be fixed text. The slash belongs to the match, which turns the full path of shop.map
        // into DIR/shop.map. The search restarts from the front each time and ends because DIR/
        // does not contain the path.
        std::string dir = dir_.path() + "/";
        for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "DIR/");
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // A shop: orders of customers whose country a lookup finds; a date that
    // no rule reads, a text with a tab, an empty field.
    void WriteShop() {
        // The tests name these lines by number: 23 is the rule for id, 24 for country and 25 for
        // amount, each starting in column 3. Adding or removing a line above them shifts the
        // breakpoints and the expected locations.
        ZelWriteFile(dir_ / "shop.map",
                     "map shop\n"
                     "\n"
                     "input Customers\n"
                     "  adapter FILE \"path=customers.csv\"\n"
                     "  format csv header\n"
                     "  key id\n"
                     "  field id      integer\n"
                     "  field country text\n"
                     "\n"
                     "input Orders\n"
                     "  adapter FILE \"path=orders.csv\"\n"
                     "  format csv header\n"
                     "  field id       integer\n"
                     "  field customer integer\n"
                     "  field amount   decimal(10,2)\n"
                     "  field booked   date \"YYYY-MM-DD\"\n"
                     "  field note     text\n"
                     "\n"
                     "output Out\n"
                     "  adapter FILE \"path=out.csv\"\n"
                     "  format csv header\n"
                     "  from Orders\n"
                     "  field id      = id\n"
                     "  field country = upper(lookup(Customers, customer).country)\n"
                     "  field amount  = amount\n");
        // Only customers 7 and 8 exist, so a lookup gives de or xx and exists(Customers, 9) is
        // false. The lower case makes the effect of upper() visible.
        ZelWriteFile(dir_ / "customers.csv", "id,country\n7,de\n8,xx\n");
        // The byte positions in the transcripts come from these lengths, newlines included. The
        // header takes 31 bytes, so record 1 starts at byte 31; its 26 characters and a newline
        // put record 2 at 58, and the others follow at 86, 117 and 128. Editing any row moves all
        // records after it. Orders 2 and 5 have the negative amounts that the conditional
        // breakpoint looks for.
        ZelWriteFile(dir_ / "orders.csv",
                     "id,customer,amount,booked,note\n"
                     "1,7,12.50,2024-03-01,first\n"
                     "2,8,-3.00,2024-03-02,refund\n"
                     "3,7,8.00,2024-13-01,\"tab\there\"\n"
                     "4,8,5.00,,\n"
                     "5,7,-1.25,2024-03-05,last\n");
    }
    ZelScratchDir dir_;
};


TEST_F(ZelrunDebug, DebugPrintsEveryRuleWithItsLocationTextAndValue) {
    // The trace is looked for in standard output although --quiet is given: quiet does not silence
    // --debug.
    ZelProgramResult r = ZelRunProgram(Args({"--debug", "--quiet", "orders.map"}), dir_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Stops right before the value, so the same text matches orders that pass the filter and
    // orders that fail it. The count below relies on that.
    const std::string where = "rule 0 " + Location("19:15") + ": where status = \"shipped\" -> ";
    for (const std::string& line :
         {where + "true\n", "rule 1 " + Location("20:3") + ": field id       = id -> 1\n",
          "rule 2 " + Location("21:3") + ": field customer = upper(customer) -> ADA\n",
          "rule 3 " + Location("22:3") + ": field amount   = amount -> 12.50\n", where + "false\n",
          "rule 3 " + Location("22:3") + ": field amount   = amount -> 100.25\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // The filter is evaluated for each of the five orders, while the field rules follow only for
    // shipped ones.
    size_t wheres = 0;
    for (size_t at = 0; (at = r.out.find(where, at)) != std::string::npos; ++at) ++wheres;
    EXPECT_EQ(wheres, 5u) << "one where per order";
    // The header has 18 characters and its newline makes 19, so 21 characters reach just past the
    // "1," of the first row.
    EXPECT_EQ(ZelReadFile(dir_ / "shipped.csv").substr(0, 21), "id,customer,amount\n1,");
}

TEST_F(ZelrunDebug, APromptAtABreakpointPrintsStepsContinuesAndQuits) {
    // Known content put there beforehand shows at the end whether the aborted run touched the
    // file. An absent file could not tell a kept output from one that was never written.
    ZelWriteFile(dir_ / "shipped.csv", "kept\n");
    ZelPtyProgram p(Args({"--break", "orders.map:21", "--break", "upper()", "orders.map"}), dir_.path());
    ASSERT_TRUE(p.ReadUntil("(zelrun) ", 20)) << p.output();
    EXPECT_NE(p.output().find("breakpoint 1 (orders.map:21) at " + Location("21:3") +
                              ": field customer = upper(customer)"),
              std::string::npos)
        << p.output();
    EXPECT_EQ(p.output().find("rule 0"), std::string::npos) << "without --debug no trace";

    // Each answer is awaited before the next command is typed, and the awaited text is one that
    // has not appeared before, because ReadUntil also finds older output.
    p.Type("print\n");
    ASSERT_TRUE(p.ReadUntil("value: ADA", 20)) << p.output();
    EXPECT_NE(p.output().find("rule: field customer = upper(customer)"), std::string::npos) << p.output();
    p.Type("b\n");
    ASSERT_TRUE(p.ReadUntil("2  upper()", 20)) << p.output();
    EXPECT_NE(p.output().find("1  orders.map:21"), std::string::npos);
    // Rule 22 only copies a field and calls no function, so one step from rule 21 lands on the
    // rule itself.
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
    p.Type("p\n");
    ASSERT_TRUE(p.ReadUntil("value: CHEN", 20)) << p.output();
    // Quitting is reported as a failed map, with exit status 4, and the old output has to survive
    // it.
    p.Type("quit\n");
    EXPECT_EQ(p.Wait(), 4) << p.output();
    EXPECT_NE(p.output().find("quitting: the run is aborted"), std::string::npos);
    EXPECT_NE(p.output().find("map failed with code 1: Map aborted"), std::string::npos) << p.output();
    EXPECT_EQ(ZelReadFile(dir_ / "shipped.csv"), "kept\n") << "an aborted run leaves the output as it was";
}

TEST_F(ZelrunDebug, ContinuingToTheEndCompletesTheRun) {
    // The function is named without parentheses here, which works like the upper() form. It is
    // called once for each shipped order, so there are three stops, one for each name in the loop.
    ZelPtyProgram p(Args({"--break", "upper", "orders.map"}), dir_.path());
    for (const char* customer : {"ADA", "CHEN", "EMIL"}) {
        ASSERT_TRUE(p.ReadUntil("(zelrun) ", 20)) << p.output();
        p.Type("p\n");
        // The customer's name differs in each round, so finding it proves that this round's stop
        // was reached and not an earlier one.
        ASSERT_TRUE(p.ReadUntil(std::string("value: ") + customer, 20)) << p.output();
        p.Type("c\n");
    }
    EXPECT_EQ(p.Wait(), 0) << p.output();
    EXPECT_NE(ZelReadFile(dir_ / "shipped.csv").find("3,CHEN,100.25"), std::string::npos);
}

// Checks that losing the input counts as quit, not as continue: the status is 4 and the old output
// remains.
TEST_F(ZelrunDebug, TheEndOfInputAtThePromptQuits) {
    ZelWriteFile(dir_ / "shipped.csv", "kept\n");
    ZelPtyProgram p(Args({"--break", "orders.map:20:3", "orders.map"}), dir_.path());
    ASSERT_TRUE(p.ReadUntil("(zelrun) ", 20)) << p.output();
    // No newline follows: on an empty line the terminal itself turns this character into an end of
    // input, so the program reads nothing rather than a command.
    p.Type("\x04");  // Ctrl-D
    EXPECT_EQ(p.Wait(), 4) << p.output();
    EXPECT_EQ(ZelReadFile(dir_ / "shipped.csv"), "kept\n");
}

TEST_F(ZelrunDebug, PrintEvaluatesAnyExpressionOverTheCurrentRecord) {
    WriteShop();
    int status = 0;
    // The breakpoint is met once per order. The first stop is at record 1, and c 1 lets the hit at
    // record 2 go by, so the last commands see record 3 with its impossible month and its tab.
    std::vector<std::string> got = Session({"--quiet", "--break", "shop.map:25", "shop.map"},
                                           {"print", "p amount * 2", "p booked", "p lookup(Customers, customer).country",
                                            "p exists(Customers, 9)", "p amount / 0", "p amout", "p sum(amount)",
                                            "p amount +", "c 1", "p booked", "p note", "q"},
                                           &status);
    // Errors must not end the session: after each failed expression the next prompt still answers.
    // Columns count from 1 within the typed expression, so "amount +" with its 8 characters ends
    // at column 9.
    std::vector<std::string> want = {
        "breakpoint 1 (shop.map:25) at DIR/shop.map:25:3: field amount  = amount [Orders record 1 at byte 31]",
        "(zelrun) print",
        "location: DIR/shop.map:25:3",
        "rule: field amount  = amount",
        "value: 12.50",
        // A field that no rule reads, a lookup, a function: as a rule would
        // see them, with the type a rule would have.
        "(zelrun) p amount * 2",
        "amount * 2 = 25.00 (decimal)",
        "(zelrun) p booked",
        "booked = 3/1/2024  (date)",
        "(zelrun) p lookup(Customers, customer).country",
        "lookup(Customers, customer).country = de (text)",
        "(zelrun) p exists(Customers, 9)",
        "exists(Customers, 9) = false (boolean)",
        // A failure as a rule's; what does not compile, with the reason.
        "(zelrun) p amount / 0",
        "amount / 0: error: division by zero",
        "(zelrun) p amout",
        "cannot print amout: column 1: unknown field 'amout' in card Orders; did you mean 'amount'?",
        "(zelrun) p sum(amount)",
        "cannot print sum(amount): column 1: aggregate sum() cannot stand in a debugger expression",
        "(zelrun) p amount +",
        "cannot print amount +: column 9: expected an expression, found end of line",
        "(zelrun) c 1",
        "passing the next 1 hit of breakpoint 1",
        "breakpoint 1 (shop.map:25) at DIR/shop.map:25:3: field amount  = amount [Orders record 3 at byte 86]",
        // A field that does not convert fails the expression that reads it.
        "(zelrun) p booked",
        "booked: error: booked: '2024-13-01' does not match 'YYYY-MM-DD': 2024-13-01 is not a date",
        "(zelrun) p note",
        "note = tab\there (text)",
        "(zelrun) q",
        "quitting: the run is aborted",
        "zelrun: shop.map: map failed with code 1: Map aborted by the debugger",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(status, 4);
}

TEST_F(ZelrunDebug, TheStopLineAndTheRecordSayWhereTheRunIs) {
    WriteShop();
    int status = 0;
    // With one hit per order, c 2 at record 1 passes records 2 and 3 and stops at record 4, the
    // one with the empty fields. The last c meets no further hit and the run completes.
    std::vector<std::string> got =
        Session({"--quiet", "--break", "upper", "shop.map"}, {"record", "c 2", "info record", "c", "record", "c"},
                &status);
    // The length of a record leaves out its newline: record 4 has 10 bytes at 117, and record 5
    // starts at 128. The value column is as wide as its longest entry, so it is narrower for
    // record 4, which has no date to show.
    std::vector<std::string> want = {
        "breakpoint 1 (upper) at DIR/shop.map:24:3: field country = upper(lookup(Customers, customer).country) "
        "[Orders record 1 at byte 31]",
        "(zelrun) record",
        "Orders record 1 at byte 31, 26 bytes: \"1,7,12.50,2024-03-01,first\"",
        "  id        integer            1           \"1\"",
        "  customer  integer            7           \"7\"",
        "  amount    decimal(10,2)      12.50       \"12.50\"",
        "  booked    date \"YYYY-MM-DD\"  2024-03-01  \"2024-03-01\"",
        "  note      text               \"first\"     \"first\"",
        "(zelrun) c 2",
        "passing the next 2 hits of breakpoint 1",
        "breakpoint 1 (upper) at DIR/shop.map:24:3: field country = upper(lookup(Customers, customer).country) "
        "[Orders record 4 at byte 117]",
        // An empty text is "", an empty date null.
        "(zelrun) info record",
        "Orders record 4 at byte 117, 10 bytes: \"4,8,5.00,,\"",
        "  id        integer            4     \"4\"",
        "  customer  integer            8     \"8\"",
        "  amount    decimal(10,2)      5.00  \"5.00\"",
        "  booked    date \"YYYY-MM-DD\"  null  \"\"",
        "  note      text               \"\"    \"\"",
        "(zelrun) c",
        "breakpoint 1 (upper) at DIR/shop.map:24:3: field country = upper(lookup(Customers, customer).country) "
        "[Orders record 5 at byte 128]",
        "(zelrun) record",
        "Orders record 5 at byte 128, 25 bytes: \"5,7,-1.25,2024-03-05,last\"",
        "  id        integer            5           \"5\"",
        "  customer  integer            7           \"7\"",
        "  amount    decimal(10,2)      -1.25       \"-1.25\"",
        "  booked    date \"YYYY-MM-DD\"  2024-03-05  \"2024-03-05\"",
        "  note      text               \"last\"      \"last\"",
        "(zelrun) c",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(status, 0);
}

TEST_F(ZelrunDebug, ConditionalBreakpointsAndWatchesStopWhereSomethingIsTrue) {
    WriteShop();
    int status = 0;
    // The first stop is at record 2, since record 1 has a positive amount. Its country rule has
    // already run by then, so the watch set there starts with record 3.
    std::vector<std::string> got = Session(
        {"--quiet", "--break", "shop.map:25 if amount < 0", "shop.map"},
        {"break upper if lookup(Customers, customer).country = \"xx\"", "watch country",
         "break shop.map:23 if nosuch > 1", "breakpoints", "c", "delete 4", "delete 4", "c", "disable 1", "c",
         "enable 1", "b", "c", "b", "c"},
        &status);
    const std::string country = "field country = upper(lookup(Customers, customer).country)";
    // Hits count stops, not visits: breakpoint 1 shows 1 after passing record 1, where its
    // condition was false. The watch's first value, DE, is no hit either; XX at record 4 and DE at
    // record 5 make its 2. Breakpoint 1 is enabled again before rule 25 of record 5, so it still
    // stops there for -1.25.
    std::vector<std::string> want = {
        "breakpoint 1 (shop.map:25) at DIR/shop.map:25:3: field amount  = amount [Orders record 2 at byte 58]",
        "(zelrun) break upper if lookup(Customers, customer).country = \"xx\"",
        "breakpoint 2 at upper if lookup(Customers, customer).country = \"xx\"",
        "(zelrun) watch country",
        "watch 3 (country)",
        "(zelrun) break shop.map:23 if nosuch > 1",
        "breakpoint 4 at shop.map:23 if nosuch > 1",
        "(zelrun) breakpoints",
        "  1  shop.map:25 if amount < 0  hits 1",
        "  2  upper if lookup(Customers, customer).country = \"xx\"  hits 0",
        "  3  watch country  hits 0",
        "  4  shop.map:23 if nosuch > 1  hits 0",
        // A condition that does not compile stops, saying why.
        "(zelrun) c",
        "breakpoint 4 (shop.map:23) at DIR/shop.map:23:3: field id      = id [Orders record 3 at byte 86]",
        "the condition does not compile: column 1: unknown field 'nosuch' in card Orders",
        "(zelrun) delete 4",
        "deleted 4",
        "(zelrun) delete 4",
        "no breakpoint 4",
        // The watch sees DE first (record 3), then XX where breakpoint 2
        // stops too.
        "(zelrun) c",
        "breakpoint 2 (upper) at DIR/shop.map:24:3: " + country + " [Orders record 4 at byte 117]",
        "watch 3 (country): DE -> XX",
        "(zelrun) disable 1",
        "disabled 1",
        "(zelrun) c",
        "watch 3 (country): XX -> DE at DIR/shop.map:24:3: " + country + " [Orders record 5 at byte 128]",
        "(zelrun) enable 1",
        "enabled 1",
        "(zelrun) b",
        "  1  shop.map:25 if amount < 0  hits 1",
        "  2  upper if lookup(Customers, customer).country = \"xx\"  hits 1",
        "  3  watch country  hits 2",
        "(zelrun) c",
        "breakpoint 1 (shop.map:25) at DIR/shop.map:25:3: field amount  = amount [Orders record 5 at byte 128]",
        "(zelrun) b",
        "  1  shop.map:25 if amount < 0  hits 2",
        "  2  upper if lookup(Customers, customer).country = \"xx\"  hits 1",
        "  3  watch country  hits 2",
        "(zelrun) c",
    };
    EXPECT_EQ(got, want);
    // Order 3 has an impossible date and order 4 none, yet the run succeeds, because a field is
    // converted only when something reads it.
    EXPECT_EQ(status, 0);
    // Every order went through: debugging changes nothing of the output.
    EXPECT_EQ(ZelReadFile(dir_ / "out.csv"), "id,country,amount\n1,DE,12.50\n2,XX,-3.00\n3,DE,8.00\n4,XX,5.00\n5,DE,-1.25\n");
}

TEST_F(ZelrunDebug, MovingByRuleCallRecordAndHits) {
    int status = 0;
    // Breakpoint 1 is disabled on the way to record 5, so shipped orders in between cause no stop,
    // and enabled again for the c 9 that follows.
    std::vector<std::string> got = Session({"--quiet", "--break", "orders.map:20", "orders.map"},
                                           {"step", "step", "p", "next", "finish", "run to record 1", "disable 1",
                                            "run to record 5", "enable 1", "c 9", "c 1"},
                                           &status);
    // A call is shown before the rule that contains it, with its argument already evaluated:
    // upper(ada) at column 20, then the whole rule at column 3. A run to a record already passed
    // is refused and leaves the run where it is. The final c 1 still waits for a hit to pass when
    // the input ends, so the run simply completes.
    std::vector<std::string> want = {
        "breakpoint 1 (orders.map:20) at DIR/orders.map:20:3: field id       = id [Orders record 1 at byte 26]",
        // Into the call of the next rule, then that rule.
        "(zelrun) step",
        "step at DIR/orders.map:21:20: upper(ada) [Orders record 1 at byte 26]",
        "(zelrun) step",
        "step at DIR/orders.map:21:3: field customer = upper(customer) [Orders record 1 at byte 26]",
        "(zelrun) p",
        "location: DIR/orders.map:21:3",
        "rule: field customer = upper(customer)",
        "value: ADA",
        "(zelrun) next",
        "next at DIR/orders.map:22:3: field amount   = amount [Orders record 1 at byte 26]",
        // The rest of record 1, then the first rule of record 2.
        "(zelrun) finish",
        "finish at DIR/orders.map:19:15: where status = \"shipped\" [Orders record 2 at byte 46]",
        "(zelrun) run to record 1",
        "Orders is at record 2 already",
        "(zelrun) disable 1",
        "disabled 1",
        "(zelrun) run to record 5",
        "record 5 at DIR/orders.map:19:15: where status = \"shipped\" [Orders record 5 at byte 108]",
        "(zelrun) enable 1",
        "enabled 1",
        // Not at a breakpoint: continue N is plain continue.
        "(zelrun) c 9",
        "not stopped at a breakpoint: continue 9 is the same as continue",
        "breakpoint 1 (orders.map:20) at DIR/orders.map:20:3: field id       = id [Orders record 5 at byte 108]",
        "(zelrun) c 1",
        "passing the next 1 hit of breakpoint 1",
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(status, 0);
}

}  // namespace
