// The map language's parser and compiler: programs of valid maps and the
// diagnostics of malformed ones.
#include <gtest/gtest.h>

#include <algorithm>

#include "map_test_support.h"
#include "support/files.h"
#include "platapi/lang/lexer.h"
#include "platapi/lang/program.h"

using namespace zelengine;
using maptest::Errors;
using maptest::WithInput;

namespace {

const char* const kSketch = R"(# Orders of the day
map daily_orders

options
  AuditSwitch = 1
  TraceSwitch = 0

input Orders
  adapter FILE "path=data/orders.csv"
  FetchUnit = 65536
  format csv header
  field id        integer
  field customer  integer
  field day       date "YYYY-MM-DD"
  field amount    decimal(12,2)
  field qty       integer
  field status    text
  field country   text

input Customers
  adapter FILE "path=data/customers.csv"
  format csv header
  key customer_id

output Shipped
  adapter FILE "path=out/shipped.csv"
  format csv header
  from Orders where status = "shipped"
  field id       = id
  field name     = lookup(Customers, customer).name ?? "unknown"
  field country  = upper(country)
  field total    = round(amount * qty, 2)

output ByCountry
  adapter FILE "path=out/by_country.json"
  format json
  from Orders group by country order by total desc
  field country  = country
  field orders   = count()
  field total    = sum(amount * qty)

output Rejects
  adapter FILE "path=out/rejects.csv"
  format csv header
  rejects of Orders
)";

// The program belongs to loaded, so the returned reference is good as long as the caller's
// LoadedMap lives. EXPECT_EQ records the diagnostics but lets the code run on, so the throw is
// what keeps a map without a program from being read through a null pointer.
const Program& Compile(const std::string& text, LoadedMap& loaded) {
    std::string errors = Errors(text, &loaded);
    EXPECT_EQ(errors, "");
    if (!loaded.program) throw std::runtime_error("no program: " + errors);
    return *loaded.program;
}

TEST(MapCompiler, SketchCompilesToCardsRulesAndCalls) {
    LoadedMap loaded;
    const Program& p = Compile(kSketch, loaded);
    EXPECT_EQ(p.mapName, "daily_orders");
    // Cards stand in file order with the inputs first. Indexes into cards start at 0 while number
    // starts at 1: Orders is cards[0] with number 1, and Shipped is cards[2] with number 3.
    ASSERT_EQ(p.cards.size(), 5u);
    EXPECT_EQ(p.inputCount, 2);
    const CardProgram& orders = p.cards[0];
    EXPECT_EQ(orders.number, 1);
    EXPECT_TRUE(orders.input);
    EXPECT_EQ(orders.adapterType, 1);
    EXPECT_EQ(orders.commandLine, "path=data/orders.csv");
    EXPECT_EQ(orders.layout.split, FieldSplit::Csv);
    EXPECT_TRUE(orders.layout.header);
    ASSERT_EQ(orders.layout.fields.size(), 7u);
    EXPECT_EQ(orders.layout.fields[3].type, FieldType::Decimal);
    EXPECT_EQ(orders.layout.fields[3].precision, 12);
    EXPECT_EQ(orders.layout.fields[3].scale, 2);
    EXPECT_EQ(orders.layout.fields[2].format, "YYYY-MM-DD");
    EXPECT_EQ(orders.fieldTypes[2], ValueType::Date);
    // Fields read by some rule: all but `day`.
    std::vector<bool> used = {true, true, false, true, true, true, true};
    // The flags run parallel to the declared fields and gather the reads of both outputs that take
    // from Orders. customer counts through the key of the lookup in Shipped, status through its
    // where, and amount and qty through the totals.
    EXPECT_EQ(orders.usedFields, used);

    const CardProgram& customers = p.cards[1];
    // Customers declares no fields, so its columns are unknown until the header line is read.
    // Until then the key keeps the name customer_id, and its position is -1.
    EXPECT_TRUE(customers.fieldsFromHeader);
    EXPECT_TRUE(customers.key.present);
    EXPECT_EQ(customers.key.names, std::vector<std::string>{"customer_id"});
    EXPECT_EQ(customers.key.fields, std::vector<int32_t>{-1});
    // Error is what a key gets when it is written without 'on duplicate'.
    EXPECT_EQ(customers.key.duplicates, DuplicateKeys::Error);

    const CardProgram& shipped = p.cards[2];
    EXPECT_EQ(shipped.number, 3);
    EXPECT_EQ(shipped.source, SourceKind::Card);
    // sourceCard is an index into cards, not a card number, so Orders is 0 here.
    EXPECT_EQ(shipped.sourceCard, 0);
    ASSERT_EQ(shipped.outputs.size(), 4u);
    // amount is decimal and qty integer; their product is decimal, and round keeps that type.
    EXPECT_EQ(shipped.outputs[3].type, ValueType::Decimal);
    EXPECT_FALSE(shipped.aggregated);
    // where is a signed index into the rules, so it is checked before the cast: a negative one
    // would become a huge size_t and reach far outside the vector.
    ASSERT_GE(shipped.where, 0);
    const Rule& where = p.rules[static_cast<size_t>(shipped.where)];
    EXPECT_EQ(where.kind, RuleKind::Filter);
    EXPECT_EQ(where.location, "t.map:28:15");
    EXPECT_EQ(where.text, "where status = \"shipped\"");
    const Expr& name = p.expr(p.rules[static_cast<size_t>(shipped.outputs[1].rule)].expr);
    EXPECT_EQ(name.kind, ExprKind::Binary);
    EXPECT_EQ(name.op, Op::Coalesce);
    const Expr& lookup = p.expr(name.a);
    EXPECT_EQ(lookup.kind, ExprKind::Lookup);
    EXPECT_EQ(lookup.card, 1);
    EXPECT_EQ(lookup.field, -1);
    EXPECT_EQ(lookup.name, "name");

    const CardProgram& byCountry = p.cards[3];
    EXPECT_TRUE(byCountry.aggregated);
    EXPECT_EQ(byCountry.layout.document, DocumentKind::Json);
    ASSERT_EQ(byCountry.groupBy.size(), 1u);
    ASSERT_EQ(byCountry.orderBy.size(), 1u);
    EXPECT_TRUE(byCountry.orderBy[0].descending);
    // Output field 2 is total. The order goes by an output field already computed, so 'order by
    // total' adds no aggregate, and the list below holds just count() and sum().
    EXPECT_EQ(byCountry.orderBy[0].outputField, 2);
    ASSERT_EQ(byCountry.aggregates.size(), 2u);
    EXPECT_EQ(byCountry.aggregates[0].kind, AggregateKind::CountAll);
    EXPECT_EQ(byCountry.aggregates[1].kind, AggregateKind::Sum);
    EXPECT_EQ(byCountry.aggregates[1].type, ValueType::Decimal);

    const CardProgram& rejects = p.cards[4];
    EXPECT_EQ(rejects.source, SourceKind::Rejects);
    // Rejects has no field statements, so the compiler supplies five outputs. A rejects card with
    // fields of its own gets those instead, as the test of keys, lookups and rejects shows.
    ASSERT_EQ(rejects.outputs.size(), 5u);
    EXPECT_EQ(rejects.outputs[1].name, "record");
    EXPECT_EQ(rejects.outputs[1].type, ValueType::Integer);

    // Rules and calls are numbered in file order, each with its place.
    for (size_t i = 0; i < p.rules.size(); ++i) {
        EXPECT_EQ(p.rules[i].id, static_cast<int32_t>(i));
        // The sketch contains no 'field card' statement, so a rule with that text was supplied by
        // the compiler for the Rejects card and is exempt from the order check. Two rules at the
        // same place pass, since the columns are compared with <=.
        if (i > 0 && p.rules[i].text.rfind("field card", 0) != 0) {
            EXPECT_TRUE(p.rules[i - 1].pos.line < p.rules[i].pos.line ||
                        (p.rules[i - 1].pos.line == p.rules[i].pos.line &&
                         p.rules[i - 1].pos.column <= p.rules[i].pos.column));
        }
    }
    // Rule 0 is the where of Shipped, so its four fields are rules 1 to 4, and ByCountry begins at
    // 5 with its group by. The text of a rule is the source as written, blanks before the equals
    // sign included.
    EXPECT_EQ(p.rules[1].text, "field id       = id");
    EXPECT_EQ(p.rules[5].text, "group by country");
    EXPECT_EQ(p.rules[6].text, "order by total desc");
    // upper and round are listed as calls. lookup, count and sum are not: the first is an
    // expression kind of its own, and the other two are aggregates.
    ASSERT_EQ(p.calls.size(), 2u);
    EXPECT_STREQ(p.calls[0].function->name, "upper");
    EXPECT_EQ(p.calls[0].location, "t.map:31:20");
    EXPECT_EQ(p.calls[1].location, "t.map:32:20");
    // A call and its expression refer to each other: calls[1].expr finds the expression, and the
    // slot of that expression is 1, the call's own index.
    EXPECT_EQ(p.expr(p.calls[1].expr).slot, 1);
    EXPECT_EQ(p.rules[static_cast<size_t>(p.calls[1].rule)].text, "field total    = round(amount * qty, 2)");

    // The records the engine hands out.
    ASSERT_EQ(loaded.cards.size(), 5u);
    EXPECT_EQ(loaded.cards[0].number, 1);
    // The mask leaves one bit to compare, so other flags on the card make no difference.
    EXPECT_EQ(loaded.cards[0].flags & ZEL_CARD_FLAG_INPUT, ZEL_CARD_FLAG_INPUT);
    EXPECT_STREQ(loaded.cards[0].name, "Orders");
    EXPECT_STREQ(loaded.cards[0].commandLine, "path=data/orders.csv");
    EXPECT_EQ(loaded.cards[2].flags & ZEL_CARD_FLAG_INPUT, 0);
    EXPECT_STREQ(loaded.cards[4].name, "Rejects");
}

TEST(MapCompiler, LayoutsOfEveryFormat) {
    LoadedMap loaded;
    // The checks below go by card index: Fixed, Pipes, Lines, Whole and Semi are 0 to 4, and Xml,
    // Fw and Copy are 5 to 7. A card added in between shifts those after it.
    const Program& p = Compile(R"(map layouts
input Fixed
  adapter FILE "path=a"
  format fixed length 20 pad "0"
  field code text width 4
  field qty integer at 11 width 5
  field when datetime "YYYYMMDDhhmm" at 5 width 12
input Pipes
  adapter FILE "path=b"
  format delimited separator "||" records "\r\n" header skip_empty
  field a text
input Lines
  adapter FILE "path=c"
  format lines
input Whole
  adapter FILE "path=d"
  format whole
  field blob binary
input Semi
  adapter FILE "path=e"
  format csv separator ";" quote "'"
output Xml
  adapter FILE "path=x"
  format xml root "orders" record "order"
  from Fixed
  field code = code
output Fw
  adapter FILE "path=y"
  format fixed records "\r\n" keep_pad
  from Fixed
  field q integer width 6 = qty
  field c width 4 = code
output Copy
  adapter FILE "path=z"
  format lines
  from Lines
)",
                                loaded);
    // A map counts columns from 1 and a layout from 0, so 'at 11' gives start 10 and 'at 5' gives
    // start 4. Fields keep the order of their declaration, not of their place, and they may
    // overlap: qty covers columns 11 to 15 and when covers 5 to 16.
    const Layout& fixed = p.cards[0].layout;
    EXPECT_EQ(fixed.record, RecordKind::FixedLength);
    EXPECT_EQ(fixed.recordLength, 20u);
    EXPECT_EQ(fixed.split, FieldSplit::FixedWidth);
    EXPECT_EQ(fixed.pad, '0');
    EXPECT_EQ(fixed.fields[0].start, 0u);
    EXPECT_EQ(fixed.fields[0].width, 4u);
    EXPECT_EQ(fixed.fields[1].start, 10u);
    EXPECT_EQ(fixed.fields[2].start, 4u);
    EXPECT_EQ(p.cards[0].fieldTypes[2], ValueType::DateTime);
    const Layout& pipes = p.cards[1].layout;
    // The same option, records, fills different members: for the delimited card Pipes it sets the
    // delimiter, for the fixed-width output Fw further down it sets lineEnd.
    EXPECT_EQ(pipes.record, RecordKind::Delimited);
    EXPECT_EQ(pipes.delimiter, "\r\n");
    EXPECT_EQ(pipes.separator, "||");
    EXPECT_EQ(pipes.split, FieldSplit::Separator);
    EXPECT_TRUE(pipes.skipEmptyRecords);
    const Layout& lines = p.cards[2].layout;
    EXPECT_EQ(lines.record, RecordKind::Lines);
    // No field is declared for Lines, yet the layout has one: the format itself supplies it, under
    // the name line.
    ASSERT_EQ(lines.fields.size(), 1u);
    EXPECT_EQ(lines.fields[0].name, "line");
    EXPECT_EQ(p.cards[3].layout.record, RecordKind::Whole);
    EXPECT_EQ(p.cards[3].layout.fields[0].type, FieldType::Binary);
    EXPECT_EQ(p.cards[4].layout.separator, ";");
    EXPECT_EQ(p.cards[4].layout.quote, '\'');
    // Semi has neither field statements nor the header option. That is accepted for an input: the
    // field list stays empty, and no names are expected from the first line.
    EXPECT_TRUE(p.cards[4].layout.fields.empty());
    EXPECT_FALSE(p.cards[4].fieldsFromHeader);
    const Layout& xml = p.cards[5].layout;
    EXPECT_EQ(xml.document, DocumentKind::Xml);
    EXPECT_EQ(xml.rootName, "orders");
    EXPECT_EQ(xml.recordName, "order");
    const Layout& fw = p.cards[6].layout;
    EXPECT_EQ(fw.lineEnd, "\r\n");
    EXPECT_FALSE(fw.trimPad);
    EXPECT_EQ(fw.fields[0].width, 6u);
    // A field without 'at' starts where the one before it ends: q takes 0 to 5, so c starts at 6.
    // c gives a width but no type, and takes the type of its rule, the text field code.
    EXPECT_EQ(fw.fields[1].start, 6u);
    EXPECT_EQ(fw.fields[1].type, FieldType::Text);
    // Copy names a source but has no field rules, so its records pass through. Its single layout
    // field is declared nowhere in the map.
    EXPECT_TRUE(p.cards[7].passThrough);
    EXPECT_EQ(p.cards[7].layout.fields.size(), 1u);
}

TEST(MapCompiler, ExpressionsGetStaticTypes) {
    struct Case {
        const char* expr;
        ValueType type;
    };
    // Division gives decimal even for whole numbers, while a date less a date is an integer. A
    // null branch takes the type of the other branch. $1 is the first field, so $2 is name. A
    // literal of twenty digits is beyond the range of 64-bit integers and becomes decimal.
    const Case cases[] = {
        {"1 + 2", ValueType::Integer},
        {"id * 2", ValueType::Integer},
        {"amount * id", ValueType::Decimal},
        {"id / 2", ValueType::Decimal},
        {"id % 7", ValueType::Integer},
        {"-amount", ValueType::Decimal},
        {"name & id", ValueType::Text},
        {"day + 30", ValueType::Date},
        {"day - day", ValueType::Integer},
        {"id > 3 and not (name = \"x\")", ValueType::Boolean},
        {"if id > 3 then amount else 0", ValueType::Decimal},
        {"if id > 3 then name else null", ValueType::Text},
        {"name ?? \"none\"", ValueType::Text},
        {"id in (1, 2, 3)", ValueType::Boolean},
        {"name not in (\"a\")", ValueType::Boolean},
        {"amount is not null", ValueType::Boolean},
        {"In.amount", ValueType::Decimal},
        {"$2", ValueType::Text},
        {"In.$1", ValueType::Integer},
        {"upper(name)", ValueType::Text},
        {"1.50", ValueType::Decimal},
        {"99999999999999999999", ValueType::Decimal},
        {"`name`", ValueType::Text},
    };
    for (const Case& c : cases) {
        LoadedMap loaded;
        std::string text = WithInput(std::string("output Out\n  adapter FILE \"path=o\"\n  format csv\n  from In\n"
                                                 "  field x = ") + c.expr + "\n");
        std::string errors = Errors(text, &loaded);
        // A failed compilation must end the test here, because the next lines read the program.
        // The cases after it then do not run.
        ASSERT_EQ(errors, "") << c.expr;
        const Program& p = *loaded.program;
        // 'from In' without a where makes no rule, so the rule of field x is rules[0]. WithInput's
        // card In is cards[0], which makes Out cards[1].
        EXPECT_EQ(p.expr(p.rules[0].expr).type, c.type) << c.expr;
        EXPECT_EQ(p.cards[1].outputs[0].type, c.type == ValueType::Null ? ValueType::Text : c.type) << c.expr;
    }
}

TEST(MapCompiler, KeysLookupsAndRejects) {
    LoadedMap loaded;
    const Program& p = Compile(R"(map joins
input Rates
  adapter FILE "path=r"
  format csv header
  field currency text
  field day date
  field rate decimal(18,6)
  key currency, day on duplicate reject
input Pay
  adapter FILE "path=p"
  format csv
  field id integer
  field currency text
  field day date
  field amount decimal(12,2)
output Out
  adapter FILE "path=o"
  format csv
  from Pay where exists(Rates, currency, day)
  order by amount desc, id
  field id = id
  field amount = amount * lookup(Rates, currency, day).rate
  field third = lookup(Rates, currency, day).$3 ?? 1
output Bad
  adapter FILE "path=b"
  format csv
  rejects of Pay where record > 1
  field where_ = card & ":" & record
  field why = upper(reason)
)",
                                loaded);
    const CardProgram& rates = p.cards[0];
    // Rates declares its fields, so the positions of currency and day are found at compile time;
    // the key on Customers in the sketch had to wait for a header.
    EXPECT_EQ(rates.key.fields, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(rates.key.duplicates, DuplicateKeys::Reject);
    // The rules read just rate out of Rates, once by name and once as $3. currency and day count
    // as used because they form the key.
    EXPECT_EQ(rates.usedFields, (std::vector<bool>{true, true, true}));
    const CardProgram& out = p.cards[2];
    const Expr& where = p.expr(p.rules[static_cast<size_t>(out.where)].expr);
    EXPECT_EQ(where.kind, ExprKind::Exists);
    EXPECT_EQ(where.args.size(), 2u);
    EXPECT_EQ(out.orderBy.size(), 2u);
    // order by names output fields, and the indexes are those of Out: amount is output 1 and id is
    // output 0, although amount comes first in the clause.
    EXPECT_EQ(out.orderBy[0].outputField, 1);
    EXPECT_EQ(out.orderBy[1].outputField, 0);
    const Expr& third = p.expr(p.expr(p.rules[static_cast<size_t>(out.outputs[2].rule)].expr).a);
    EXPECT_EQ(third.kind, ExprKind::Lookup);
    EXPECT_EQ(third.field, 2);
    EXPECT_EQ(third.type, ValueType::Decimal);
    const CardProgram& bad = p.cards[3];
    EXPECT_EQ(bad.source, SourceKind::Rejects);
    EXPECT_EQ(bad.sourceCard, 1);
    // The two fields written here take the place of the five that a bare rejects card gets.
    ASSERT_EQ(bad.outputs.size(), 2u);
    // On a rejects card, record is not a field of Pay but a part of the reject itself. The left
    // operand of 'record > 1' is therefore a RejectField, and its slot holds the id of that part.
    const Expr& record = p.expr(p.expr(p.rules[static_cast<size_t>(bad.where)].expr).a);
    EXPECT_EQ(record.kind, ExprKind::RejectField);
    EXPECT_EQ(record.slot, static_cast<int32_t>(RejectFieldId::Record));

    EXPECT_EQ(Errors(WithInput("input K\n  adapter FILE \"k\"\n  format csv header\n  field code integer\n  key code\n"
                               "output Out\n  adapter FILE \"o\"\n  format csv\n  from In\n"
                               "  field x = lookup(K, name).code\n  field y = lookup(K, id, id).code\n")),
              "t.map:18:23: key field code of card K is integer, not text\n"
              "t.map:19:13: the key of card K has 1 field; lookup gives 2\n");
}

TEST(MapCompiler, LongExpressionsContinueOnTheNextLine) {
    LoadedMap loaded;
    // The breaks stand after an operator, inside an open parenthesis, and after then and else:
    // places where the expression cannot be complete yet.
    std::string errors = Errors(WithInput("output Out\n  adapter FILE \"path=o\"\n  format csv\n  from In\n"
                                          "  field x = amount *\n        2 +\n    (id\n     - 1)\n"
                                          "  field y = if id > 1 then\n      \"big\" else\n      \"small\"\n"),
                                &loaded);
    ASSERT_EQ(errors, "");
    EXPECT_EQ(loaded.program->cards[1].outputs.size(), 2u);
    // The breaks and indents inside the rule stay in its text, while the line end after the
    // closing parenthesis does not belong to it.
    EXPECT_EQ(loaded.program->rules[0].text, "field x = amount *\n        2 +\n    (id\n     - 1)");
}

TEST(MapCompiler, TrailersAggregateOverAllRecords) {
    LoadedMap loaded;
    std::string errors = Errors(WithInput("output Out\n  adapter FILE \"path=o\"\n  format csv\n  from In\n"
                                          "  header \"report of \" & today()\n"
                                          "  field id = id\n"
                                          "  trailer \"records: \" & count() & \", total \" & sum(amount)\n"),
                                &loaded);
    ASSERT_EQ(errors, "");
    const CardProgram& out = loaded.program->cards[1];
    // Aggregates in a trailer do not make the card an aggregated one: its fields are still
    // computed record by record, and id can be read without a group by. The trailer's aggregates
    // are marked whole instead.
    EXPECT_FALSE(out.aggregated);
    ASSERT_EQ(out.aggregates.size(), 2u);
    EXPECT_TRUE(out.aggregates[0].whole);
    // header and trailer hold rule indexes just as where does, so 0 is a valid value.
    EXPECT_GE(out.header, 0);
    EXPECT_GE(out.trailer, 0);
}

// Each malformed map gives exactly these diagnostics.
TEST(MapCompiler, Diagnostics) {
    // diagnostics is the complete expected output, so a follow-on message set off by the first
    // error fails the case too.
    struct Case {
        std::string text;
        std::string diagnostics;
    };
    const std::string out = "output Out\n  adapter FILE \"path=o\"\n  format csv\n  from In\n";
    // A wrong word is reported at the word itself, and a missing adapter or source at the first
    // line of the card. A suggestion comes with a word close to a known one: uper is answered with
    // upper, while Nope gets none.
    const Case cases[] = {
        {"input In\n", "t.map:1:1: a map file starts with 'map <name>'\n"},
        {"", "t.map:1:1: a map file starts with 'map <name>'\n"},
        {"map m\n", "t.map:1:1: map m has no cards\n"},
        {"map m\nmap n\n", "t.map:2:1: second 'map' statement (the map is named at 1:1)\n"},
        {"map m\nrules\n", "t.map:2:1: unknown section 'rules' (sections are 'options', 'input <card>' and 'output <card>')\n"},
        {"map m\ninptu In\n", "t.map:2:1: unknown section 'inptu'; did you mean 'input'?\n"},
        // A misspelt section keyword: its statements belong to no card.
        {WithInput(out + "outptu Clean\n  adapter FILE \"path=c\"\n  format csv\n  from In\n  field id = id\n"),
         "t.map:13:1: unknown statement 'outptu'; did you mean 'output'?\n"},
        {"map m\ninptu In\n  adapter FILE \"path=i\"\n  format csv\n  field n integer\n",
         "t.map:2:1: unknown section 'inptu'; did you mean 'input'?\n"},
        {"map m\noptions\n  AuditSwitch = 1\ninptu In\n  adapter FILE \"path=i\"\n  format csv\n",
         "t.map:4:1: unknown statement 'inptu'; did you mean 'input'?\n"},
        {WithInput(out + "  field total = ammount * 2\n"),
         "t.map:13:17: unknown field 'ammount' in card In; did you mean 'amount'?\n"},
        {WithInput(out + "  field x = uper(name)\n"), "t.map:13:13: unknown function 'uper'; did you mean 'upper'?\n"},
        {WithInput(out + "  field x = name + 1\n"), "t.map:13:13: '+' needs numbers, not text and integer\n"},
        {WithInput(out + "  field x = name + name\n"), "t.map:13:13: '+' adds numbers; join texts with '&'\n"},
        {WithInput(out + "  field x = id = \"a\"\n"), "t.map:13:13: cannot compare integer with text\n"},
        {WithInput(out + "  field x = if id then 1 else 2\n"),
         "t.map:13:16: the condition of 'if' must be true or false, not integer\n"},
        {WithInput(out + "  field x = if id > 1 then 1\n"), "t.map:13:29: 'if' needs an 'else' branch (found end of line)\n"},
        {WithInput(out + "  field x = if id > 1 then 1 else \"a\"\n"),
         "t.map:13:35: the branches of 'if' give integer and text; both need the same type\n"},
        {WithInput(out + "  field x = (id + 1\n"), "t.map:14:1: expected ')' to close the '(' at 13:13, found end of line\n"},
        {WithInput(out + "  field x = 1 < 2 < 3\n"), "t.map:13:19: comparisons do not chain; join them with 'and'\n"},
        {WithInput(out + "  field x = \"abc\n"), "t.map:13:13: unterminated text (missing '\"')\n"},
        {WithInput(out + "  field x = \"a\\qb\"\n"),
         "t.map:13:15: unknown escape '\\q' (escapes are \\n \\r \\t \\0 \\\\ \\\" \\xHH \\u{H})\n"},
        {WithInput(out + "  field x = 'a'\n"), "t.map:13:13: unexpected character '''; texts are written in double quotes\n"},
        {WithInput(out + "  field x = id ! 2\n"),
         "t.map:13:16: unexpected character '!'; write 'not' for a negation and '!=' for unequal\n"},
        {WithInput(out + "  field x = then\n"), "t.map:13:13: expected an expression, found 'then'\n"},
        {WithInput(out + "  field x = $9\n"), "t.map:13:13: card In has 4 fields; there is no $9\n"},
        {WithInput(out + "  field x = Other.id\n"),
         "t.map:13:13: unknown card 'Other'\n"},
        {WithInput(out + "  field x = id\n  field x = name\n"), "t.map:14:9: field x is already declared at 13:9\n"},
        {WithInput(out + "  field x\n"), "t.map:13:9: output field x needs a rule: 'field x = <expression>'\n"},
        {WithInput(out + "  field x integer = amount\n"),
         "t.map:13:21: field x is integer but its rule gives decimal; round it or convert it with integer()\n"},
        {WithInput(out + "  where amount\n"), "t.map:13:9: where needs a condition (true or false), not a decimal\n"},
        {WithInput(out + "  where sum(amount) > 1\n"), "t.map:13:9: aggregate sum() cannot stand in where\n"},
        {WithInput(out + "  field x = sum(count())\n"), "t.map:13:17: aggregates do not nest (count() inside another aggregate)\n"},
        {WithInput(out + "  field x = name\n  field n = count()\n"),
         "t.map:13:13: field name is read outside an aggregate; aggregate it (e.g. sum(name)) or add 'group by name'\n"},
        {WithInput(out + "  group by name\n  field x = id\n"),
         "t.map:14:13: field id must stand inside an aggregate or be a group key\n"},
        {WithInput(out + "  field x = sum(name)\n"), "t.map:13:17: sum() adds numbers, not text\n"},
        {WithInput(out + "  header name\n  field x = id\n"), "t.map:13:10: a header cannot read the fields of a record ('name')\n"},
        {WithInput(out + "  trailer amount\n  field x = id\n"),
         "t.map:13:11: a trailer cannot read the fields of a record ('amount'); use an aggregate such as sum(amount)\n"},
        {WithInput(out + "  field x = lookup(In, id).name\n"),
         "t.map:13:20: card In has no key; add 'key <field>' to card In to look it up\n"},
        {WithInput(out + "  field x = lookup(Nope, id).name\n"),
         "t.map:13:20: unknown card 'Nope'\n"},
        {WithInput(out + "  field x = lookup(In, id)\n"),
         "t.map:13:13: lookup(...) gives a record: name one of its fields, e.g. lookup(In, <key>).<field>\n"},
        {WithInput(out + "  field x = In\n"), "t.map:13:13: 'In' is a card; name one of its fields, e.g. In.<field>\n"},
        {WithInput(out + "  from In\n"), "t.map:13:3: card already takes its records from In\n"},
        {WithInput(out + "  field x = id\n  key id\n"), "t.map:14:3: key belongs to input cards (it indexes them for lookups)\n"},
        {WithInput(out + "  formt csv\n"), "t.map:13:3: unknown statement 'formt'; did you mean 'format'?\n"},
        {WithInput(out + "  Backup\n"), "t.map:13:3: a setting needs a value: 'Backup = <value>'\n"},
        {WithInput(out + "  total = amount * 2\n"), "t.map:13:3: a field rule starts with 'field': write 'field total = ...'\n"},
        {WithInput(out + "  Backup = 1.5\n"), "t.map:13:12: value of Backup must be a whole number or a text, not 1.5\n"},
        {WithInput(out + "  format csv\n"), "t.map:13:3: card already has a format\n"},
        {WithInput("output Out\n  adapter FILE \"path=o\"\n  format json header\n  from In\n"),
         "t.map:11:15: format json has no option 'header'\n"},
        {WithInput("output Out\n  adapter FILE \"path=o\"\n  format jsn\n  from In\n"),
         "t.map:11:10: unknown format 'jsn'; did you mean 'json'?\n"},
        {WithInput("output Out\n  adapter FILE \"path=o\"\n  format csv seperator \";\"\n  from In\n"),
         "t.map:11:14: unknown format option 'seperator'; did you mean 'separator'?\n"},
        {WithInput("output Out\n  adapter FILE \"path=o\"\n  format csv\n"),
         "t.map:9:1: output card Out has no source: add 'from <input card>' or 'rejects of <input card>'\n"},
        {WithInput("output Out\n  adapter FIEL \"path=o\"\n  format csv\n  from In\n"), "t.map:10:11: unknown adapter 'FIEL'\n"},
        {WithInput("output Out\n  format csv\n  from In\n"),
         "t.map:9:1: card Out has no adapter; add one, e.g. 'adapter FILE \"path=out.csv\"'\n"},
        {WithInput("output Out\n  adapter FILE \"path=o\"\n  format csv\n  from Nope\n"),
         "t.map:12:8: unknown card 'Nope'\n"},
        {WithInput("output Out\n  adapter FILE \"path=o\"\n  format csv\n  from Out\n"),
         "t.map:12:8: card Out is an output; from names an input card\n"},
        {"map m\noutput O\n  adapter FILE \"p\"\n  format lines\n  from I\ninput I\n  adapter FILE \"p\"\n  format lines\n",
         "t.map:6:1: input card I comes after output card O; declare every input before the outputs (cards are "
         "numbered in file order)\n"},
        {"map m\ninput A\n  adapter FILE \"p\"\n  format lines\ninput a\n  adapter FILE \"p\"\n  format lines\n",
         "t.map:5:7: a card named 'a' is already declared at 2:7 (card names differ in more than letter case)\n"},
        {"map m\ninput ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456\n  adapter FILE \"p\"\n  format lines\n",
         "t.map:2:7: card name 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456' is longer than 32 bytes\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format csv\n  field a decimal\n",
         "t.map:5:11: decimal needs a precision and scale, e.g. decimal(12,2)\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format csv\n  field a decimal(4,5)\n",
         "t.map:5:11: the scale of decimal(4,5) is larger than its precision\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format csv\n  field a decimal(40,2)\n",
         "t.map:5:19: the precision must be 1 to 38, not 40\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format csv\n  field a date \"hh:mm\"\n",
         "t.map:5:16: pattern \"hh:mm\" gives a time; declare field a as time\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format csv\n  field a intger\n",
         "t.map:5:11: unknown field type 'intger'; did you mean 'integer'?\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format csv\n  field a integer width 3\n",
         "t.map:5:25: 'at' and 'width' apply to the fields of format fixed\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format fixed length 5\n  field a integer width 6\n",
         "t.map:5:25: field a (columns 1 to 6) does not fit the record length 5 of card I\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format fixed\n  field a integer\n",
         "t.map:5:9: fixed-width field a needs a width, e.g. 'width 8'\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format delimited\n",
         "t.map:4:10: format delimited needs a separator, e.g. 'format delimited separator \"|\"'\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format json\n",
         "t.map:4:3: a card of format json declares the fields it reads, e.g. 'field city column \"address.city\"'\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format jsonl\n  field a column 2\n",
         "t.map:5:18: a field of format jsonl is read at a path in double quotes, e.g. 'field a column "
         "\"address.city\"'\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format jsonl\n  field a column \"x..y\"\n  field b column \"p[x]\"\n"
         "  field c column \"q['k]\"\n",
         "t.map:5:18: field a: path \"x..y\": a key is empty\n"
         "t.map:6:18: field b: path \"p[x]\": '[' takes an index from 0 or a key in single quotes\n"
         "t.map:7:18: field c: path \"q['k]\": a quoted key is not closed\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format json records \"a[0]\"\n  field a\n",
         "t.map:4:23: the records path names keys only, e.g. \"data.orders\"\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format csv header\n  key id on duplicate keep\n",
         "t.map:5:23: unknown duplicate-key rule 'keep' (write error, first, last or reject)\n"},
        {"map m\ninput I\n  adapter FILE \"p\"\n  format lines\n  from I\n",
         "t.map:5:3: input card I is read, not computed: rules (from, where, group by, order by, header, trailer) "
         "belong to output cards\n"},
        {"map m\noptions\n  trace on\n", "t.map:3:3: options hold settings such as 'AuditSwitch = 1', not 'trace'\n"},
    };
    for (const Case& c : cases) {
        // The rows have no names, so the map text is streamed to show which one failed.
        EXPECT_EQ(Errors(c.text), c.diagnostics) << c.text;
    }
}

TEST(MapCompiler, OneLoadReportsEveryError) {
    std::string text = WithInput(
        "output Out\n"
        "  adapter FILE \"path=o\"\n"
        "  format csv\n"
        "  from In\n"
        "  field a = ammount\n"
        "  field b = (\n"
        "  field c = uper(name)\n"
        "  fild d = 1\n");
    EXPECT_EQ(Errors(text),
              "t.map:13:13: unknown field 'ammount' in card In; did you mean 'amount'?\n"
              "t.map:14:14: expected an expression, found end of line\n"
              "t.map:15:13: unknown function 'uper'; did you mean 'upper'?\n"
              "t.map:16:3: unknown statement 'fild'; did you mean 'field'?\n");
}

TEST(MapCompiler, ErrorsPastTheLimitAreCounted) {
    std::string text = WithInput("output Out\n  adapter FILE \"path=o\"\n  format csv\n  from In\n");
    // Each added line holds one error, the unknown field nope. The field names differ, so that no
    // message about a repeated name is mixed in.
    for (int i = 0; i < 150; ++i) text += "  field f" + std::to_string(i) + " = nope\n";
    std::string errors = Errors(text);
    size_t lines = static_cast<size_t>(std::count(errors.begin(), errors.end(), '\n'));
    // Of the 150 errors 50 are merely counted, which leaves 100 printed in full. The extra line is
    // the one that gives the count.
    EXPECT_EQ(lines, Diagnostics::kMaxErrors + 1);
    EXPECT_NE(errors.find("t.map: 50 more errors not shown\n"), std::string::npos);
}

TEST(MapCompiler, LimitsAreChecked) {
    const std::string out = "output Out\n  adapter FILE \"path=o\"\n  format csv\n  from In\n";
    // Nesting deeper than the limit, by parentheses and by a long chain.
    std::string deep = "  field x = " + std::string(300, '(') + "1" + std::string(300, ')') + "\n";
    // 300 parentheses pass the limit of 200. The message is searched for and not compared whole,
    // so the test does not fix the place where it is reported.
    EXPECT_NE(Errors(WithInput(out + deep)).find("nested deeper than 200 levels"), std::string::npos);
    std::string chain = "  field x = 1";
    // A chain without parentheses is nested too, since each + has the sum before it as its left
    // operand. The 5000 additions therefore go far past 200 levels although the text looks flat.
    for (int i = 0; i < 5000; ++i) chain += " + 1";
    EXPECT_NE(Errors(WithInput(out + chain + "\n")).find("nested deeper than 200 levels"), std::string::npos);
    std::string nots = "  where " + std::string(0, ' ');
    // Each not applies to the expression after it, so a thousand in a row are a thousand levels.
    for (int i = 0; i < 1000; ++i) nots += "not ";
    EXPECT_NE(Errors(WithInput(out + nots + "true\n")).find("nested deeper than 200 levels"), std::string::npos);
    // Names and texts.
    EXPECT_EQ(Errors(WithInput(out + "  field " + std::string(129, 'n') + " = 1\n")),
              "t.map:13:9: name is longer than 128 characters\n");
    // The message points at the opening quote, column 13, and is the sole one: the rest of the
    // long text causes no further errors.
    std::string longText = "  field x = \"" + std::string(70000, 'a') + "\"\n";
    EXPECT_EQ(Errors(WithInput(out + longText)), "t.map:13:13: text is longer than 65536 bytes\n");
    std::string longCommand = "map m\ninput I\n  adapter FILE \"" + std::string(2051, 'p') + "\"\n  format lines\n";
    EXPECT_EQ(Errors(longCommand), "t.map:3:16: command line of card I is longer than 2050 bytes\n");
    // Cards.
    std::string many = "map m\n";
    for (int i = 0; i < 1025; ++i) many += "input C" + std::to_string(i) + "\n  adapter FILE \"p\"\n  format lines\n";
    EXPECT_EQ(Errors(many), "t.map:3074:1: too many cards (a map holds at most 1024)\n");
    // The file.
    std::string big(zelengine::LanguageLimits::kMaxFileSize + 1, '#');
    // The size applies to the file as a whole, so the message has no line or column, and no second
    // message complains about the missing map statement.
    EXPECT_EQ(Errors(big), "t.map: map is larger than 16 MiB\n");
}

TEST(MapCompiler, ColumnsCountCharactersAndTabs) {
    // "é" is two bytes, one column; a tab is one column.
    std::string text = WithInput("output Out\n  adapter FILE \"path=é\"\n  format csv\n  from In\n"
                                 "\tfield x = \"é\" & nope\n");
    // The tab is column 1, field 2 to 6, x 8 and the equals sign 10. The quoted é takes 12 to 14
    // and the & is 16, which puts nope at 18; counted in bytes it would be 19.
    EXPECT_EQ(Errors(text), "t.map:13:18: unknown field 'nope' in card In\n");
}

TEST(MapCompiler, BadBytesAreErrorsNotCrashes) {
    // The NUL is added as a counted character, because a literal with a NUL inside would end there
    // when made into a string.
    std::string nul = "map m\n" + std::string(1, '\0') + "\n";
    EXPECT_EQ(Errors(nul), "t.map:2:1: unexpected NUL byte\n");
    EXPECT_EQ(Errors("map m\n\xff\n"), "t.map:2:1: invalid UTF-8 byte 0xFF\n");
    // A UTF-8 byte order mark at the start is accepted and takes up no column: the map statement
    // is still at 1:1, and the lack of cards is the sole complaint.
    EXPECT_EQ(Errors("\xEF\xBB\xBFmap m\n"), "t.map:1:1: map m has no cards\n");
}

TEST(MapCompiler, StringEscapes) {
    LoadedMap loaded;
    std::string errors = Errors(WithInput("output Out\n  adapter FILE \"a\\tb\\\\c\\\"d\\x41\\u{20AC}\\n\"\n"
                                          "  format csv\n  from In\n"),
                                &loaded);
    ASSERT_EQ(errors, "");
    EXPECT_EQ(loaded.program->cards[1].commandLine, "a\tb\\c\"dA\xE2\x82\xAC\n");
}

TEST(MapCompiler, ParsingStopsAtNothingButFindsGarbageAnywhere) {
    // Random bytes never crash the compiler and always give errors.
    unsigned seed = 7;
    // The seed is fixed, so each run tries the same 200 texts and a failure can be repeated.
    for (int round = 0; round < 200; ++round) {
        // A good first line lets the compiler go on into the random part instead of stopping at a
        // missing map statement.
        std::string text = "map m\n";
        for (int i = 0; i < 200; ++i) {
            seed = seed * 1103515245u + 12345u;
            static const char alphabet[] = "abc ()=+-*/\"\n\t#$.,?<>!&`01xyz_field from where group order by if";
            // The upper bits are taken because the low bits of such a generator repeat after short
            // cycles. sizeof counts the closing NUL of the alphabet, so 1 is taken off to keep it
            // out of the text.
            text += alphabet[(seed >> 16) % (sizeof alphabet - 1)];
        }
        EXPECT_NE(Errors(text), "");
    }
}

}  // namespace

namespace {

TEST(MapFiles, ReadRefusesWhatIsNoMapFile) {
    ZelScratchDir dir;
    std::string text;
    // The name given here heads each message, so the expected texts start with m and do not depend
    // on the path of the scratch directory.
    Diagnostics diags("m");
    EXPECT_FALSE(ReadMapFile(dir.path(), text, diags));
    EXPECT_FALSE(ReadMapFile(dir / "missing.map", text, diags));
    // Being there and readable is not enough: /dev/null can be opened but is a device. The three
    // refusals collect in one Diagnostics, in the order of the calls.
    EXPECT_FALSE(ReadMapFile("/dev/null", text, diags));
    EXPECT_EQ(diags.Text(), "m: the map file is a directory\n"
                            "m: cannot open the map file: No such file or directory\n"
                            "m: the map file is not a regular file\n");
    ZelWriteFile(dir / "ok.map", "map m\n");
    Diagnostics fine("m");
    EXPECT_TRUE(ReadMapFile(dir / "ok.map", text, fine));
    // text went through the three failed reads first, so this also shows that it ends up with the
    // bytes of this file and nothing else.
    EXPECT_EQ(text, "map m\n");
}

}  // namespace
