/*
 * Turns the audit XML of a run into per-card figures and prints a finished report as a warnings
 * line, a text table or one line of JSON. ZelrunParseAudit walks the DOM and fills a ZelrunAudit;
 * ZelrunTotalCards then folds the cards into the report's totals, so it has to run before
 * ZelrunJson if the JSON totals are to be the audit's sums. A missing figure travels as -1 from
 * the parser to the printers, which show it as "-" in the table and as null in the JSON, so that
 * unknown stays distinct from zero.
 */
#include "audit.h"

#include <cstdio>
#include <cstdlib>

#include "names.h"
#include "status.h"
#include "xml_dom.h"

using xercesc::DOMElement;

namespace {

// The value named `name` (any case) as an attribute of `e` or as the text of
// a child element; "" when neither is there.
std::string Field(const DOMElement* e, const char* name) {
    // Attributes are searched before child elements, and the first match wins even when its text
    // is empty.
    const xercesc::DOMNamedNodeMap* attributes = e->getAttributes();
    for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
        xercesc::DOMNode* a = attributes->item(i);
        if (ZelrunSameName(ZelrunXmlName(a), name)) return ZelrunXmlText(a);
    }
    for (DOMElement* c : ZelrunXmlChildren(e))
        if (ZelrunSameName(ZelrunXmlName(c), name)) return ZelrunXmlText(c);
    return std::string();
}

// Gives -1 for a figure that is missing, negative or followed by other text: "12" gives 12, while
// "12 kB" and "-3" give -1.
long long Count(const DOMElement* e, const char* name) {
    std::string text = Field(e, name);
    if (text.empty()) return -1;
    char* end = nullptr;
    long long n = std::strtoll(text.c_str(), &end, 10);
    // strtoll leaves end at the first character it could not use, so a non-zero *end means the
    // text was not a number as a whole.
    return *end || n < 0 ? -1 : n;
}

// The same rules as Count, for a decimal figure: "1.250" gives 1.25, "1.25s" gives -1.
double Seconds(const DOMElement* e, const char* name) {
    std::string text = Field(e, name);
    if (text.empty()) return -1;
    char* end = nullptr;
    double s = std::strtod(text.c_str(), &end);
    return *end || s < 0 ? -1 : s;
}

// Descends through elements of other names to whatever depth and appends the cards in document
// order. A Card itself is not searched for further cards.
void CollectCards(const DOMElement* e, ZelrunAudit& audit) {
    for (DOMElement* c : ZelrunXmlChildren(e)) {
        if (!ZelrunSameName(ZelrunXmlName(c), "Card")) {
            CollectCards(c, audit);
            continue;
        }
        ZelrunCardFigures f;
        // A missing number becomes 0 here, not -1, since atoi gives 0 for an empty text.
        f.number = std::atoi(Field(c, "number").c_str());
        // Whatever is not "input" counts as an output, a missing direction included.
        f.input = ZelrunSameName(Field(c, "direction"), "input");
        f.name = Field(c, "name");
        f.adapter = Field(c, "adapter");
        f.records = Count(c, "records");
        f.bytes = Count(c, "bytes");
        f.rejects = Count(c, "rejects");
        f.seconds = Seconds(c, "elapsed");
        audit.cards.push_back(f);
    }
}

std::string Figure(long long n) { return n < 0 ? "-" : ZelrunGrouped(n); }

std::string Time(double s) {
    if (s < 0) return "-";
    char text[32];
    snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    // The loop variable is unsigned so that bytes from 0x80 up pass the test against 0x20 and are
    // copied as they are, which keeps UTF-8 text intact.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string JsonCount(long long n) { return n < 0 ? "null" : std::to_string(n); }

// Three decimals without a unit, so that the value stays a JSON number: 1.5 gives 1.500.
std::string JsonSeconds(double s) {
    if (s < 0) return "null";
    char text[32];
    snprintf(text, sizeof text, "%.3f", s);
    return text;
}

}  // namespace

ZelrunAudit ZelrunParseAudit(const std::string& xml) {
    ZelrunAudit audit;
    // A text without a single '<' cannot be XML and is not handed to the parser; the result has no
    // cards and -1 seconds.
    if (xml.find('<') == std::string::npos) return audit;
    ZelrunXmlDocument document(xml, "audit document", kExitFailure);
    audit.seconds = Seconds(document.root(), "elapsed");
    CollectCards(document.root(), audit);
    return audit;
}

void ZelrunTotalCards(ZelrunReport& r) {
    // Without cards the totals counted from the status events stay as they are.
    if (r.audit.cards.empty()) return;
    long long read = 0, written = 0, bytesRead = 0, bytesWritten = 0, rejects = 0;
    for (const ZelrunCardFigures& f : r.audit.cards) {
        // A missing figure adds nothing: inputs with 10 and -1 records give 10 records read, not
        // 9.
        long long records = f.records < 0 ? 0 : f.records, bytes = f.bytes < 0 ? 0 : f.bytes;
        (f.input ? read : written) += records;
        (f.input ? bytesRead : bytesWritten) += bytes;
        if (f.rejects > 0) rejects += f.rejects;
    }
    r.counts.recordsRead = read;
    r.counts.recordsWritten = written;
    r.counts.bytesRead = bytesRead;
    r.bytesWritten = bytesWritten;
    r.rejects = rejects;
}

// With 3 warnings and 2 rejects on the input card Orders the result is "3 warnings: 2 records
// rejected (Orders 2), 1 about the audit file: see --trace".
std::string ZelrunWarningsText(const ZelrunReport& r) {
    int warnings = r.counts.warnings;
    if (warnings <= 0) return std::string();
    std::string text = std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    std::string cards;
    long long rejected = 0;
    for (const ZelrunCardFigures& f : r.audit.cards) {
        if (!f.input || f.rejects <= 0) continue;
        rejected += f.rejects;
        // A card without a name is listed by its position, such as in1.
        cards += std::string(cards.empty() ? "" : ", ") + (f.name.empty() ? "in" + std::to_string(f.number) : f.name) +
                 " " + ZelrunGrouped(f.rejects);
    }
    // Without the audit, the events tell how many, not by which card.
    if (r.audit.cards.empty()) rejected = r.counts.rejected;
    std::string parts;
    if (rejected > 0)
        parts = ZelrunGrouped(rejected) + (rejected == 1 ? " record rejected" : " records rejected") +
                (cards.empty() ? std::string() : " (" + cards + ")");
    // Takes one warning for each rejected record; the remainder is put down to other causes. When
    // more records were rejected than warnings counted, the remainder is negative and its clause
    // is left out.
    long long other = warnings - rejected;
    if (other > 0)
        parts += std::string(parts.empty() ? "" : ", ") + std::to_string(other) +
                 (other == 1 ? " about the audit file" : " about the audit file or the run") + ": see --trace";
    if (!parts.empty()) text += ": " + parts;
    return text;
}

// Collects the rows first and prints them afterwards, because a column's width is known only when
// its longest cell has been seen.
std::string ZelrunSummaryTable(const ZelrunReport& r) {
    struct Row {
        std::string cells[7];
    };
    std::vector<Row> rows;
    rows.push_back({{"card", "name", "adapter", "records", "bytes", "rejects", "time"}});
    for (const ZelrunCardFigures& f : r.audit.cards)
        rows.push_back({{(f.input ? "in" : "out") + std::to_string(f.number), f.name.empty() ? "-" : f.name,
                         f.adapter.empty() ? "-" : f.adapter, Figure(f.records), Figure(f.bytes), Figure(f.rejects),
                         Time(f.seconds)}});
    // Without cards, the event totals stand in as one row per direction, with "-" for what the
    // events do not tell.
    if (r.audit.cards.empty()) {
        rows.push_back({{"in", "(all)", "-", Figure(r.counts.recordsRead), Figure(r.counts.bytesRead), "-", "-"}});
        rows.push_back({{"out", "(all)", "-", Figure(r.counts.recordsWritten), "-", "-", "-"}});
    }
    size_t width[7] = {};
    for (const Row& row : rows)
        for (int i = 0; i < 7; ++i) width[i] = std::max(width[i], row.cells[i].size());
    std::string out;
    for (const Row& row : rows) {
        std::string line;
        for (int i = 0; i < 7; ++i) {
            const std::string& cell = row.cells[i];
            // width[i] is the maximum over these same rows, so the unsigned subtraction cannot
            // wrap.
            std::string pad(width[i] - cell.size(), ' ');
            line += i == 0 ? "" : "  ";
            line += i >= 3 ? pad + cell : cell + (i == 6 ? "" : pad);  // figures right-aligned
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    // The message is never cut, however long.
    return out + "result " + std::to_string(r.result) + ": " + r.message + " (" + Time(r.seconds) + ")\n";
}

// Builds the document on a single line. The totals are plain numbers, while a card's own figures
// may be null.
std::string ZelrunJson(const ZelrunReport& r) {
    std::string out = "{\"map\": " + JsonString(r.map) + ", \"result\": " + std::to_string(r.result) +
                      ", \"message\": " + JsonString(r.message) + ", \"aborted\": " + (r.aborted ? "true" : "false") +
                      ", \"seconds\": " + JsonSeconds(r.seconds) +
                      ", \"records_read\": " + std::to_string(r.counts.recordsRead) +
                      ", \"records_written\": " + std::to_string(r.counts.recordsWritten) +
                      ", \"bytes_read\": " + std::to_string(r.counts.bytesRead) +
                      ", \"bytes_written\": " + std::to_string(r.bytesWritten) +
                      ", \"rejects\": " + std::to_string(r.rejects) +
                      ", \"warnings\": " + std::to_string(r.counts.warnings) + ", \"cards\": [";
    for (size_t i = 0; i < r.audit.cards.size(); ++i) {
        const ZelrunCardFigures& f = r.audit.cards[i];
        // Cards are labelled by direction and number, as in1 or out2, whether or not they have a
        // name.
        out += std::string(i ? ", " : "") + "{\"card\": " + JsonString((f.input ? "in" : "out") + std::to_string(f.number)) +
               ", \"direction\": " + (f.input ? "\"input\"" : "\"output\"") + ", \"name\": " + JsonString(f.name) +
               ", \"adapter\": " + JsonString(f.adapter) + ", \"records\": " + JsonCount(f.records) +
               ", \"bytes\": " + JsonCount(f.bytes) + ", \"rejects\": " + JsonCount(f.rejects) +
               ", \"seconds\": " + JsonSeconds(f.seconds) + "}";
    }
    return out + "]}\n";
}
