// The evaluator on compiled programs: expressions, null logic, lookups,
// group keys and the failures that make a record a reject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platapi/exec/evaluator.h"
#include "platapi/exec/key_index.h"
#include "map_test_support.h"
#include "platapi/lang/map_loader.h"

namespace zelengine {
namespace {

// Accepts any adapter name and reports type 1 for it, so the maps below compile whatever adapter
// their cards name.
class AnyAdapter : public AdapterNames {
public:
    bool Resolve(const std::string&, unsigned short& type, std::string&) override {
        type = 1;
        return true;
    }
};

// Compiles map text into a program. EXPECT_TRUE records a failed build with its diagnostics but
// does not stop the test, and the result is then null, so each caller asserts the pointer before
// using it.
std::unique_ptr<Program> Compile(const std::string& text) {
    AnyAdapter adapters;
    Diagnostics diags("t.map");
    LoadedMap out;
    bool ok = BuildMap(text, "t.map", adapters, nullptr, diags, out);
    EXPECT_TRUE(ok) << diags.Text();
    return ok ? std::move(out.program) : nullptr;
}


// Orders becomes cards[0] and Out becomes cards[1]. The tests rely on that order, and on the order
// of the input fields when they list a row's columns.
const char* kOrders = R"(map t
input Orders
  adapter FILE "path=o.csv"
  format csv
  field id integer
  field amount decimal(10,2)
  field qty integer
  field country text
  field day date "DD.MM.YYYY"
output Out
  adapter FILE "path=x.csv"
  format csv
  from Orders where amount > 10 and country <> "XX"
  field total = amount * qty
  field share = amount / qty
  field label = upper(country) & "-" & id
  field late = if day > date("2024-01-31") then "late" else "early"
  field bucket = qty in (1, 2, 3)
  field nothing = null ?? "none"
  field next = day + 1
)";

// Finds an output field by name and evaluates its rule against the record the evaluator currently
// holds, so SetRecord must come first. It looks only in cards[1], which suits maps with one input
// followed by one output. A ValueError from the rule passes through to the caller. An unknown name
// is recorded as a failure, because the empty text returned would otherwise look like a null
// result.
std::string Field(Evaluator& ev, const Program& p, const std::string& name) {
    const CardProgram& out = p.cards[1];
    for (const OutputField& f : out.outputs)
        if (f.name == name) return ev.Eval(p.rules[static_cast<size_t>(f.rule)].expr).toString();
    ADD_FAILURE() << "no field " << name;
    return std::string();
}

TEST(EvalRules, ComputesFieldRulesOverOneRecord) {
    auto p = Compile(kOrders);
    ASSERT_TRUE(p);
    maptest::SourceRow row(p->cards[0], {"7", "12.50", "3", "de", "01.02.2024"});
    Evaluator ev(*p, EvalContext());
    ev.SetRecord(&row.record);
    // 12.50 is above 10 and "de" is not "XX", so the filter holds.
    EXPECT_TRUE(ev.Test(p->rules[static_cast<size_t>(p->cards[1].where)].expr));
    EXPECT_EQ("37.50", Field(ev, *p, "total"));
    // 12.50 / 3 is 4.1666..., kept to eight decimals with the last digit rounded up.
    EXPECT_EQ("4.16666667", Field(ev, *p, "share"));
    EXPECT_EQ("DE-7", Field(ev, *p, "label"));
    EXPECT_EQ("late", Field(ev, *p, "late"));
    EXPECT_EQ("true", Field(ev, *p, "bucket"));
    EXPECT_EQ("none", Field(ev, *p, "nothing"));
    // The input is read day first, so 01.02.2024 is 1 February; one day later prints in ISO form,
    // not in the field's own picture.
    EXPECT_EQ("2024-02-02", Field(ev, *p, "next"));
}

TEST(EvalRules, NullsAreUnknownInConditions) {
    auto p = Compile(kOrders);
    ASSERT_TRUE(p);
    // An empty decimal is null: `amount > 10` is null, the filter is false.
    maptest::SourceRow row(p->cards[0], {"7", "", "3", "de", "01.02.2024"});
    Evaluator ev(*p, EvalContext());
    ev.SetRecord(&row.record);
    EXPECT_FALSE(ev.Test(p->rules[static_cast<size_t>(p->cards[1].where)].expr));
    // Null times 3 stays null, and its text is empty.
    EXPECT_EQ("", Field(ev, *p, "total"));
}

TEST(EvalRules, DivisionByZeroAndOverflowRaise) {
    auto p = Compile(R"(map t
input I
  adapter FILE "path=i"
  format csv
  field a integer
  field b integer
output O
  adapter FILE "path=o"
  format csv
  from I
  field q = a / b
  field p = a * b
  field m = a % b
  field f = if a < 0 then fail("negative a") else a
)");
    ASSERT_TRUE(p);
    // Each case names the one field that must raise. 9223372036854775807 is the largest 64-bit
    // integer, so doubling it overflows, and -1 takes the branch that calls fail.
    struct Case {
        std::vector<std::string> columns;
        const char* field;
        ValueErrc code;
    } cases[] = {
        {{"1", "0"}, "q", ValueErrc::DivisionByZero},
        {{"1", "0"}, "m", ValueErrc::DivisionByZero},
        {{"9223372036854775807", "2"}, "p", ValueErrc::Overflow},
        {{"-1", "2"}, "f", ValueErrc::Fail},
    };
    for (const Case& c : cases) {
        maptest::SourceRow row(p->cards[0], c.columns);
        Evaluator ev(*p, EvalContext());
        ev.SetRecord(&row.record);
        try {
            // The value is dropped; only the exception matters, and reaching the next line is the
            // failure.
            Field(ev, *p, c.field);
            ADD_FAILURE() << c.field << " did not raise";
        } catch (const ValueError& e) {
            EXPECT_EQ(c.code, e.code()) << c.field << ": " << e.what();
        }
    }
}

TEST(EvalRules, LookupsFindRecordsByKeyAndMissOnNull) {
    auto p = Compile(R"(map t
input Orders
  adapter FILE "path=o"
  format csv
  field id integer
  field customer integer
input Customers
  adapter FILE "path=c"
  format csv
  field cid integer
  field name text
  key cid
output O
  adapter FILE "path=x"
  format csv
  from Orders
  field name = lookup(Customers, customer).name ?? "unknown"
  field known = exists(Customers, customer)
  field raw = lookup(Customers, customer).name
)");
    ASSERT_TRUE(p);
    // Customers are keyed by column 0, which is cid.
    KeyIndex index({0}, false);
    const CardProgram& customers = p->cards[1];
    for (auto cols : std::vector<std::vector<std::string>>{{"10", "Ada"}, {"20", "Bob"}}) {
        maptest::SourceRow c(customers, cols);
        uint64_t existing = 0;
        EXPECT_EQ(KeyIndex::Added::New, index.Add(1, c.values.data(), c.values.size(), "", nullptr, 0, false, &existing));
    }
    Evaluator ev(*p, EvalContext());
    // The index is registered under 1, the position of Customers among the cards, as the lookups
    // refer to that card.
    ev.SetIndex(1, &index);
    const CardProgram& out = p->cards[2];
    // Evaluates an output field by position: 0 is name, 1 is known and 2 is raw.
    auto eval = [&](size_t k) { return ev.Eval(p->rules[static_cast<size_t>(out.outputs[k].rule)].expr).toString(); };
    // A key that is present, one that is absent, and an empty column, which reads as a null
    // integer and must miss like an absent key.
    for (auto [customer, name, known] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"20", "Bob", "true"}, {"30", "unknown", "false"}, {"", "unknown", "false"}}) {
        maptest::SourceRow row(p->cards[0], {"1", customer});
        ev.SetRecord(&row.record);
        EXPECT_EQ(name, eval(0)) << customer;
        EXPECT_EQ(known, eval(1)) << customer;
        // Without ?? a miss fails the record.
        if (known == "false") {
            try {
                eval(2);
                ADD_FAILURE() << "a missing key did not fail";
            } catch (const ValueError& e) {
                // The message shows the key that was sought, with the word null standing for a
                // null one.
                EXPECT_EQ("no Customers record with key " + (customer.empty() ? std::string("null") : customer), e.what());
            }
        } else {
            EXPECT_EQ(name, eval(2));
        }
    }
}

TEST(EvalRules, ATextKeyMatchesTheTextOfAnyValue) {
    auto p = Compile(R"(map t
input Orders
  adapter FILE "path=o"
  format csv
  field customer integer
input Customers
  adapter FILE "path=c"
  format csv header
  key cid
output O
  adapter FILE "path=x"
  format csv
  from Orders
  field name = lookup(Customers, customer).name ?? "?"
)");
    ASSERT_TRUE(p);
    KeyIndex index({0}, false);
    // The key is stored as the text "42", while the order's customer is an integer, so a match
    // shows that the two are compared as text.
    Value slots[] = {Value::text("42"), Value::text("Ada")};
    ASSERT_EQ(KeyIndex::Added::New, index.Add(1, slots, 2, "", nullptr, 0, false, nullptr));
    Evaluator ev(*p, EvalContext());
    ev.SetIndex(1, &index);
    const Expr& lookup = p->expr(p->expr(p->rules[static_cast<size_t>(p->cards[2].outputs[0].rule)].expr).a);
    ASSERT_EQ(ExprKind::Lookup, lookup.kind);
    // Customers declares no fields, so the column of name is not known from the map. Each lookup
    // node is told to read column 1, where "Ada" is stored.
    for (size_t e = 0; e < p->exprs.size(); ++e)
        if (p->exprs[e].kind == ExprKind::Lookup) ev.SetNameColumn(static_cast<int32_t>(e), 1);
    maptest::SourceRow row(p->cards[0], {"42"});
    ev.SetRecord(&row.record);
    EXPECT_EQ("Ada", ev.Eval(p->rules[static_cast<size_t>(p->cards[2].outputs[0].rule)].expr).toString());
}

TEST(EvalRules, GroupedRulesReadTheGroupKeys) {
    auto p = Compile(R"(map t
input I
  adapter FILE "path=i"
  format csv
  field country text
  field amount integer
output O
  adapter FILE "path=o"
  format csv
  from I group by upper(country) order by total desc
  field country = upper(country)
  field orders = count()
  field total = sum(amount) + 0
)");
    ASSERT_TRUE(p);
    const CardProgram& out = p->cards[1];
    // One slot for count() and one for sum(amount); ordering by total adds no third.
    ASSERT_EQ(2u, out.aggregates.size());
    Evaluator ev(*p, EvalContext());
    Value keys[] = {Value::text("DE")};
    // The slots follow the order of the fields: 2 for the count, 30 for the sum.
    Value aggs[] = {Value::integer(2), Value::integer(30)};
    // No record is set, so upper(country) can only come from the group key and the aggregates only
    // from these slots.
    ev.SetGroup(keys, aggs);
    auto eval = [&](size_t k) { return ev.Eval(p->rules[static_cast<size_t>(out.outputs[k].rule)].expr).toString(); };
    EXPECT_EQ("DE", eval(0));
    EXPECT_EQ("2", eval(1));
    // The rule adds 0 to the sum, so an aggregate is also read from inside a larger expression.
    EXPECT_EQ("30", eval(2));
}

}  // namespace
}  // namespace zelengine
