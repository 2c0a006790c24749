// The figures of a run, read from its audit document, and their two
// printed forms: the --summary table and the --json document.
#ifndef ZELRUN_AUDIT_H
#define ZELRUN_AUDIT_H

#include <string>
#include <vector>

#include "progress.h"

// -1 marks a figure the audit document does not hold.
struct ZelrunCardFigures {
    int number = 0;  // among the cards of its direction
    bool input = false;
    std::string name;
    std::string adapter;
    long long records = -1;
    long long bytes = -1;
    long long rejects = -1;
    double seconds = -1;
};

struct ZelrunAudit {
    std::vector<ZelrunCardFigures> cards;
    double seconds = -1;  // the whole run
};

// Everything zelrun reports about one run.
struct ZelrunReport {
    std::string map;
    int result = 0;        // the engine's result code (ErrorCode)
    std::string message;   // ErrorMsg
    bool aborted = false;  // by Ctrl-C or --timeout
    double seconds = 0;    // measured by zelrun
    ZelrunCounts counts;   // from the status events
    ZelrunAudit audit;
    long long bytesWritten = 0;  // the outputs' bytes, from the audit
    long long rejects = 0;       // the inputs' rejected records, from the audit
};

// Reads the audit document: every "Card" element below the root with its
// "number", "direction", "name" and "adapter", and its records, bytes,
// rejects and elapsed seconds, each taken from an attribute or a child
// element of that name (any case). An empty document gives no cards.
ZelrunAudit ZelrunParseAudit(const std::string& xml);

// Makes the run's totals (records in and out, bytes in and out, rejects) the
// sums of the per-card figures of the audit, when it has cards: the status
// events count only what passed through them.
void ZelrunTotalCards(ZelrunReport& report);

// "2 warnings: 2 records rejected (Orders 2)", "" without warnings.
std::string ZelrunWarningsText(const ZelrunReport& report);

std::string ZelrunSummaryTable(const ZelrunReport& report);
std::string ZelrunJson(const ZelrunReport& report);

#endif
