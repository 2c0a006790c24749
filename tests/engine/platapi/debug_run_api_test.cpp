// The engine's debug run as a debugger meets it through libzel: an example
// map run with CZelMap::Debug() reports every rule and function call with its
// location, its value as the value is (text, number, decimal, date) and its
// text; breakpoints and the debug modes decide what is reported and where
// the debugger gets control; mode 6 ends the run as an abort.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <iterator>
#include <string>
#include <vector>

#include "engine/platapi/run_test_support.h"
#include "zel/zel_debug.h"

namespace {

using runtest::MapFixture;

struct Call {
    int kind;
    int i[6];
    std::string location;
    std::string text;
};

// The debug method has no user argument: one recording per test.
std::vector<Call> g_calls;
int g_stopAfter = -1;  // set mode 6 at this rule stop (counted from 0)
int g_ruleStops = 0;
int g_firstMode = 0;   // when not 0: the mode set at the first call

void Record(ZELOBJ* map, int kind, int i1, int i2, int i3, int i4, int i5, int i6, const char* location,
            const char* text) {
    if (g_firstMode && g_calls.empty()) {
        CZelMap::FromHandle(map)->setDebugMode(g_firstMode);
        g_calls.push_back(Call{0, {}, "", ""});
        return;
    }
    g_calls.push_back(Call{kind, {i1, i2, i3, i4, i5, i6}, location ? location : "<null>", text ? text : "<null>"});
    if (kind == ZEL_DEBUG_RULE_STOP && g_ruleStops++ == g_stopAfter) CZelMap::FromHandle(map)->setDebugMode(ZEL_DEBUG_MODE_STOP);
}

std::string ExampleMap() {
    std::string text = ZelReadFile(std::string(ZEL_MAP_DOCS) + "/../examples/maps/csv_cleanup.map");
    return runtest::Replace(text, "path=", "path={dir}/");
}

class DebugRun : public ::testing::Test {
protected:
    DebugRun() : fixture_(ExampleMap(), "csv_cleanup.map") {}
    void SetUp() override {
        ASSERT_EQ(fixture_.status(), 0) << fixture_.diagnostic();
        std::filesystem::create_directories(fixture_.Path("data"));
        std::filesystem::create_directories(fixture_.Path("out"));
        fixture_.Write("data/customers_raw.csv",
                       ZelReadFile(std::string(ZEL_MAP_DOCS) + "/../examples/maps/data/customers_raw.csv"));
        g_calls.clear();
        g_stopAfter = -1;
        g_ruleStops = 0;
        g_firstMode = 0;
        map_ = CZelMap::FromHandle(fixture_.map());
        ASSERT_NE(map_, nullptr);
        map_->RegisterDebugMethod(Record);
    }
    int Debug() {
        EXPECT_EQ(map_->Debug(), 0);
        return runtest::IntegerProperty(fixture_.map(), ZEL_PROP_ERROR_CODE);
    }
    std::string Location(const std::string& place) { return fixture_.Path("csv_cleanup.map") + ":" + place; }
    std::vector<Call> Kind(int kind) const {
        std::vector<Call> out;
        for (const Call& c : g_calls)
            if (c.kind == kind) out.push_back(c);
        return out;
    }

    MapFixture fixture_;
    CZelMap* map_ = nullptr;
};

// The first record's rules, in order, with their values as the debugger
// sees them; then every record reports every rule of the card.
TEST_F(DebugRun, ReportsEveryRuleWithItsLocationValueAndText) {
    ASSERT_EQ(Debug(), runtest::kOk) << runtest::TextProperty(fixture_.map(), ZEL_PROP_ERROR_MSG);
    ASSERT_FALSE(g_calls.empty());
    std::vector<Call> starts = Kind(ZEL_DEBUG_RULE_START), stops = Kind(ZEL_DEBUG_RULE_STOP);
    ASSERT_EQ(starts.size(), stops.size());
    struct Expected {
        const char* place;
        const char* text;
        const char* value;
        int length;
    } expected[] = {
        {"19:12", "where trim(email) != \"\"", "true", 4},
        {"20:3", "field id      = integer(trim(id))", "1", 4},
        {"21:3", "field name    = replace(trim(name), \"  \", \" \")", "ada lovelace", 12},
        {"22:3", "field email   = lower(trim(email))", "ada@example.org", 15},
        {"23:3", "field joined  = joined", "3/1/2024 ", 9},
        {"24:3", "field credit  = credit", "1500.00", 7},
    };
    ASSERT_GE(starts.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(expected[k].text);
        EXPECT_EQ(starts[k].location, Location(expected[k].place));
        EXPECT_EQ(starts[k].text, expected[k].value);
        EXPECT_EQ(starts[k].i[4], expected[k].length);
        EXPECT_EQ(starts[k].i[1], 1) << "a rule with a location";
        EXPECT_EQ(stops[k].i[0], starts[k].i[0]);
        EXPECT_EQ(stops[k].location, starts[k].location);
        EXPECT_EQ(stops[k].text, expected[k].text) << "the rule text";
        EXPECT_EQ(stops[k].i[2], 0) << "no breakpoint";
        EXPECT_EQ(stops[k].i[5], 2) << "the output card's number";
    }
    EXPECT_EQ(g_calls[0].kind, ZEL_DEBUG_FUNCTION_START) << "trim(email) comes before its rule";
    ASSERT_EQ(Kind(ZEL_DEBUG_STACK_READY).size(), 1u);
    // Six records are read: two fail to convert (a bad date, a bad credit)
    // and go to the rejects before any rule; "four" fails in the id rule,
    // which reports the failure as its value. The three rejects run the five
    // field rules of the rejects card, at its `rejects of` line.
    std::map<int, int> perRule;
    for (const Call& c : stops) ++perRule[c.i[0]];
    ASSERT_EQ(perRule.size(), 11u);
    EXPECT_EQ(perRule[0], 4);
    EXPECT_EQ(perRule[1], 4);
    for (int rule = 2; rule <= 10; ++rule) EXPECT_EQ(perRule[rule], 3) << rule;
    int failed = 0, rejects = 0;
    for (const Call& c : starts) {
        if (c.text.rfind("error: ", 0) == 0) {
            EXPECT_EQ(c.location, Location("20:3"));
            ++failed;
        }
    }
    for (const Call& c : stops)
        if (c.location == Location("29:3")) {
            EXPECT_EQ(c.i[5], 3) << "the rejects card's number";
            ++rejects;
        }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(rejects, 15);
}

// Function calls: the result as the value, the call with its arguments as
// the text, at the call's own location.
TEST_F(DebugRun, ReportsEveryFunctionCall) {
    ASSERT_EQ(Debug(), runtest::kOk);
    std::vector<Call> starts = Kind(ZEL_DEBUG_FUNCTION_START), stops = Kind(ZEL_DEBUG_FUNCTION_STOP);
    ASSERT_EQ(starts.size(), stops.size());
    ASSERT_GE(starts.size(), 6u);
    EXPECT_EQ(starts[0].text, "ADA@EXAMPLE.ORG");
    EXPECT_EQ(stops[0].text, "trim(ADA@EXAMPLE.ORG)");
    EXPECT_EQ(starts[0].location, Location("19:18"));
    EXPECT_EQ(stops[1].text, "trim( 1 )");
    EXPECT_EQ(stops[2].text, "integer(1)");
    EXPECT_EQ(starts[2].text, "1");
}

// A breakpoint by location and one by function name in the breakpoint-only
// mode: just the rules they name are reported, their stop names the
// breakpoint; a skip count lets the first hits pass.
TEST_F(DebugRun, BreakpointsChooseWhatIsReported) {
    // The whole line, the file without its folder.
    ASSERT_EQ(map_->AddBreakPoint("csv_cleanup.map:23", 0, 0, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(map_->AddBreakPoint("lower()", 0, 1, 0, 0, 0, 0, 0, 0), 0);
    g_firstMode = 2;  // breakpoints only, from the first call on
    EXPECT_EQ(Debug(), runtest::kOk);
    std::vector<Call> stops = Kind(ZEL_DEBUG_RULE_STOP);
    ASSERT_FALSE(stops.empty()) << runtest::TextProperty(fixture_.map(), ZEL_PROP_ERROR_MSG);
    int joined = 0, email = 0;
    for (const Call& c : stops) {
        if (c.text.find("field joined") == 0) {
            EXPECT_EQ(c.i[2], 1) << "breakpoint 1";
            ++joined;
        } else if (c.text.find("field email") == 0 && c.i[2] == 2) {
            ++email;
        } else {
            EXPECT_EQ(c.i[2], 0) << c.text;
        }
    }
    EXPECT_EQ(joined, 3);
    EXPECT_EQ(email, 2) << "the first call of lower() passes";
    EXPECT_EQ(stops.size(), 5u) << "in mode 2 the other rules are not reported";
}

// Mode 6 at the second rule stop: nothing more is reported and the run ends
// as an aborted run, with the output left as it was.
TEST_F(DebugRun, ModeSixAbortsTheRun) {
    fixture_.Write("out/customers.csv", "kept\n");
    g_stopAfter = 1;
    EXPECT_EQ(Debug(), runtest::kAborted);
    EXPECT_EQ(Kind(ZEL_DEBUG_RULE_STOP).size(), 2u);
    EXPECT_EQ(fixture_.Read("out/customers.csv"), "kept\n");
}

}  // namespace

namespace {

// Values of every kind on a map of its own: a negative and a large integer, a
// date-time, and null, which shows the rule text from the debug offset on;
// past the engine's window that text comes through GetData.
TEST(DebugRunValues, EveryKindOfValueAndTheRuleTextPastTheWindow) {
    const std::string filler(80, 'x');
    MapFixture f("map values\n"
                 "input In\n"
                 "  adapter FILE \"path={dir}/in.csv\"\n"
                 "  format csv header\n"
                 "  field id integer\n"
                 "output Out\n"
                 "  adapter FILE \"path={dir}/out.csv\"\n"
                 "  format csv header\n"
                 "  from In\n"
                 "  field neg = 0 - id\n"
                 "  field big = id * 10000000000\n"
                 "  field at  = datetime(\"1999-12-31T23:59:00\")\n"
                 "  field n   = if id > 0 then null else \"" + filler + "\"\n");
    ASSERT_EQ(f.status(), 0) << f.diagnostic();
    f.Write("in.csv", "id\n7\n");
    CZelMap* map = CZelMap::FromHandle(f.map());
    ASSERT_NE(map, nullptr);
    g_calls.clear();
    g_stopAfter = -1;
    g_firstMode = 0;
    map->RegisterDebugMethod(Record);
    const std::string rule = "field n   = if id > 0 then null else \"" + filler + "\"";
    map->SetDebugOffSet(70);
    ASSERT_EQ(map->Debug(), 0);
    EXPECT_EQ(runtest::IntegerProperty(f.map(), ZEL_PROP_ERROR_CODE), runtest::kOk);
    std::vector<std::string> values;
    std::vector<int> lengths;
    for (const Call& c : g_calls)
        if (c.kind == ZEL_DEBUG_RULE_START) {
            values.push_back(c.text);
            lengths.push_back(c.i[4]);
        }
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], "-7");
    EXPECT_EQ(values[1], "70000000000");
    EXPECT_EQ(values[2], "12/31/1999 23:59");
    EXPECT_EQ(values[3], rule.substr(70));
    EXPECT_EQ(lengths[3], static_cast<int>(rule.size()) - 70);
}

// What a host debugger asks at a stop, through the map's members: where the
// run stands, the record's fields, and the value of any expression over it.
struct Answers {
    bool asked = false;
    int placeStatus = 0;
    tagDebugPlace place{};
    std::string card, output, field, bytes;
    std::vector<std::vector<std::string>> fields;  // name, type, value, bytes, status
    int fieldPastEnd = 0;
    struct Printed {
        int status;
        std::string value, type;
    };
    std::vector<Printed> printed;
};
Answers g_answers;
const char* const kPrinted[] = {"credit * 2", "upper(trim(name)) = \"ADA LOVELACE\"", "joined", "credit / 0",
                                "integer(id) + nosuch", "sum(credit)"};

void Ask(ZELOBJ* handle, int kind, int, int, int, int, int, int, const char*, const char* text) {
    CZelMap* map = CZelMap::FromHandle(handle);
    // The first stop of the credit rule: record 1.
    if (kind != ZEL_DEBUG_RULE_STOP || g_answers.asked || std::string(text).find("field credit") != 0) return;
    g_answers.asked = true;
    g_answers.placeStatus = map->GetDebugPlace(&g_answers.place);
    const tagDebugPlace& p = g_answers.place;
    g_answers.card = p.card;
    g_answers.output = p.output;
    g_answers.field = p.field;
    g_answers.bytes.assign(p.bytes, p.length);
    for (unsigned k = 0; k < p.fieldCount; ++k) {
        tagDebugField f;
        if (map->GetDebugField(k, &f) != 0) break;
        g_answers.fields.push_back(
            {f.name, f.type, f.value, std::string(f.bytes, f.length), std::to_string(f.status)});
    }
    tagDebugField f;
    g_answers.fieldPastEnd = map->GetDebugField(p.fieldCount, &f);
    for (const char* e : kPrinted) {
        tagDebugValue v;
        char type[32] = "?";
        int rc = map->EvaluateDebugExpression(e, &v, type, sizeof type);
        g_answers.printed.push_back({rc, v.text, type});
    }
}

TEST_F(DebugRun, AStopAnswersWhereItIsTheRecordAndAnyExpression) {
    g_answers = Answers();
    map_->RegisterDebugMethod(Ask);
    ASSERT_EQ(Debug(), runtest::kOk) << runtest::TextProperty(fixture_.map(), ZEL_PROP_ERROR_MSG);
    ASSERT_TRUE(g_answers.asked);
    ASSERT_EQ(g_answers.placeStatus, 0);
    const std::string record = " 1 ,  ada lovelace ,ADA@EXAMPLE.ORG,2024-03-01,1500.00";
    EXPECT_EQ(g_answers.place.record, 1u);
    EXPECT_EQ(g_answers.place.offset, std::string("id,name,email,joined,credit\n").size());
    EXPECT_EQ(g_answers.place.cardNumber, 1u);
    EXPECT_EQ(g_answers.card, "Raw");
    EXPECT_EQ(g_answers.output, "Clean");
    EXPECT_EQ(g_answers.field, "credit");
    EXPECT_EQ(g_answers.bytes, record);
    std::vector<std::vector<std::string>> fields = {
        {"id", "text", " 1 ", " 1 ", "0"},
        {"name", "text", "  ada lovelace ", "  ada lovelace ", "0"},
        {"email", "text", "ADA@EXAMPLE.ORG", "ADA@EXAMPLE.ORG", "0"},
        {"joined", "date \"YYYY-MM-DD\"", "2024-03-01", "2024-03-01", "0"},
        {"credit", "decimal(10,2)", "1500.00", "1500.00", "0"},
    };
    EXPECT_EQ(g_answers.fields, fields);
    EXPECT_EQ(g_answers.fieldPastEnd, ZEL_E_INVALID_ARGUMENT);
    // Values as a rule's value is shown, with the expression's type; a
    // failure as a rule's; what does not compile, with the compiler's reason.
    ASSERT_EQ(g_answers.printed.size(), std::size(kPrinted));
    EXPECT_EQ(g_answers.printed[0].value, "3000.00");
    EXPECT_EQ(g_answers.printed[0].type, "decimal");
    EXPECT_EQ(g_answers.printed[1].value, "true");
    EXPECT_EQ(g_answers.printed[1].type, "boolean");
    EXPECT_EQ(g_answers.printed[2].value, "3/1/2024 ");
    EXPECT_EQ(g_answers.printed[2].type, "date");
    EXPECT_EQ(g_answers.printed[3].value, "error: division by zero");
    for (int k = 0; k < 4; ++k) EXPECT_EQ(g_answers.printed[size_t(k)].status, 0) << kPrinted[k];
    EXPECT_EQ(g_answers.printed[4].status, ZEL_E_INVALID_ARGUMENT);
    EXPECT_EQ(g_answers.printed[4].value, "column 15: unknown field 'nosuch' in card Raw");
    EXPECT_EQ(g_answers.printed[5].status, ZEL_E_INVALID_ARGUMENT);
    EXPECT_NE(g_answers.printed[5].value.find("aggregate sum()"), std::string::npos) << g_answers.printed[5].value;

    // Outside a callback there is no stop to ask about.
    tagDebugPlace place;
    tagDebugValue value;
    EXPECT_EQ(map_->GetDebugPlace(&place), ZEL_E_ILLEGAL_CALL);
    EXPECT_EQ(map_->EvaluateDebugExpression("1", &value, nullptr, 0), ZEL_E_ILLEGAL_CALL);
}

}  // namespace
