// zelrun: runs a map from the command line. See docs/zelrun.md.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <iostream>
#include <memory>

#include "audit.h"
#include "cli.h"
#include "file_check.h"
#include "infer.h"
#include "lsp.h"
#include "map_text.h"
#include "runner.h"
#include "session.h"
#include "settings.h"
#include "status.h"
#include "xml_dom.h"

namespace {

// Writes `text` to `path` through a temporary file beside it, so that a
// failure leaves any earlier file as it was.
void WriteFileWhole(const std::string& path, const std::string& text) {
    // The temporary file lies in the target's directory because rename cannot move a file to
    // another file system.
    std::string temporary = path + ".zelrun-tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing writes out what is still buffered, so the test below also sees a failure at that
        // point, such as a full disk.
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            throw ZelrunError(kExitFailure, "cannot write '" + path + "'");
        }
    }
    // On POSIX systems rename replaces an existing file in one step, so a reader finds either the
    // old text or the new one.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw ZelrunError(kExitFailure, "cannot write '" + path + "'");
    }
}

// What the cards say about a run that could not start: their ErrorMsg, one
// line a card.
std::string CardMessages(const ZelrunMap& map) {
    std::string lines;
    // Input cards come first (1), then output cards (0). Cards are numbered from 1.
    for (int input = 1; input >= 0; --input) {
        int count = input ? map.inputCount() : map.outputCount();
        for (int n = 1; n <= count; ++n) {
            const char* text = nullptr;
            ZELOBJ* card = map.card(input, n);
            // Cards without a message are passed over, so the result can be empty; main then
            // prints no detail.
            if (zelPropertyGetText(card, ZEL_PROP_ERROR_MSG, 0, &text, nullptr) != 0 || !text || !*text) continue;
            const char* name = "";
            zelPropertyGetText(card, ZEL_CARD_PROP_NAME, 0, &name, nullptr);
            lines += std::string(lines.empty() ? "" : "\n") + "card " + (name ? name : "") + ": " + text;
        }
    }
    return lines;
}

std::string ReadMapFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ZelrunError(kExitLoad, "cannot read map '" + path + "'");
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ZelrunError(kExitLoad, "cannot read map '" + path + "'");
    return text;
}

int Infer(const ZelrunOptions& o) {
    ZelrunInferOptions infer;
    infer.path = o.infer;
    infer.format = o.inferFormat;
    infer.separator = o.separator;
    infer.sample = o.sample;
    if (o.infer == "-") {
        // The card goes to standard output and the notes to standard error, so the card can be
        // redirected to a file by itself.
        ZelrunInferCard(std::cin, infer, std::cout, std::cerr);
        return kExitOk;
    }
    std::ifstream in(o.infer, std::ios::binary);
    if (!in) throw ZelrunError(kExitFailure, "cannot read '" + o.infer + "'");
    ZelrunInferCard(in, infer, std::cout, std::cerr);
    return kExitOk;
}

int Run(const ZelrunOptions& o) {
    if (!o.infer.empty()) return Infer(o);
    if (o.format) {
        std::cout << ZelrunFormatMap(ReadMapFile(o.map));
        return kExitOk;
    }
    // Inferring and formatting have returned by now and do without this object. It is declared
    // before the map, so it is destroyed after it.
    ZelrunApi api(o.config);
    // Comes before the map is loaded, because the language server gets its texts from the client
    // and not from o.map.
    if (o.lsp) return ZelrunLanguageServer(std::cin, std::cout);
    ZelrunMap map(o.map);
    // Applied before the branches below, so that checking, listing properties and running all work
    // on the map with the command line's settings.
    ZelrunApplySettings(map, o);
    if (o.check) {
        // Files that are not there yet are warnings, not faults.
        for (const std::string& problem : ZelrunCheckFiles(map.Properties()))
            std::cerr << o.map << ": warning: " << problem << "\n";
        if (!o.quiet)
            std::cout << o.map << ": ok: " << map.inputCount() << " input and " << map.outputCount()
                      << " output cards\n";
        return kExitOk;
    }
    if (o.properties) {
        std::cout << ZelrunXmlPretty(map.PropertiesXml());
        return kExitOk;
    }

    bool terminal = isatty(STDERR_FILENO);
    ZelrunRunOptions run;
    // Breakpoints alone are enough to turn debugging on.
    bool debugging = o.debug || !o.breaks.empty();
    std::unique_ptr<ZelrunDebugger> debugger;
    if (debugging) debugger = std::make_unique<ZelrunDebugger>(o.debug, o.breaks, std::cin, std::cout);
    // A borrowed pointer, null when not debugging. The unique_ptr owns the debugger and must live
    // until the run is over.
    run.debugger = debugger.get();
    run.progress = terminal && !o.quiet && !debugging;
    run.timeout = o.timeout;
    if (run.progress) run.totalInputBytes = ZelrunInputBytes(map.Properties());
    if (o.listen) {
        run.progress = false;
        return ZelrunListen(map, run, o.quiet);
    }
    ZelrunRunOutcome outcome = ZelrunRunMap(map, run);
    ZelrunReport& report = outcome.report;
    // A negative status is a run that could not start, reported with the cards' own messages. A
    // map that ran and failed goes on and is told by report.result below.
    if (outcome.runStatus < 0)
        throw ZelrunError(kExitRun, "cannot run '" + o.map + "': " + outcome.runError, CardMessages(map));

    // The audit is put into the report before ZelrunTotalCards works on it.
    if (!outcome.auditDocument.empty()) report.audit = ZelrunParseAudit(outcome.auditDocument);
    ZelrunTotalCards(report);
    if (!o.audit.empty()) {
        if (outcome.auditDocument.empty()) throw ZelrunError(kExitFailure, "the run left no audit document");
        WriteFileWhole(o.audit, outcome.auditDocument);
    }
    // With JSON asked for, the table moves to standard error, so that standard output holds
    // nothing but the JSON.
    if (o.summary) (o.json ? std::cerr : std::cout) << ZelrunSummaryTable(report);
    if (o.json) std::cout << ZelrunJson(report);
    // Puts the report out before the messages on standard error, which would otherwise overtake it
    // on a terminal.
    std::cout.flush();

    // A run that completed before the abort reached it is a success.
    if (report.result != 0 && (outcome.interrupted || outcome.timedOut)) {
        std::cerr << "zelrun: run aborted: " << report.message << "\n";
        // If the run was both interrupted and timed out, the interrupt decides the exit status.
        return outcome.interrupted ? kExitInterrupt : kExitTimeout;
    }
    // The audit file, summary and JSON are already written, so a failed map leaves them too.
    if (report.result != 0) {
        std::cerr << "zelrun: " << o.map << ": map failed with code " << report.result << ": " << report.message
                  << "\n";
        return kExitRun;
    }
    if (terminal && !o.quiet) {
        // A copy, so that clearing the warnings leaves the report's own counts alone.
        ZelrunCounts closing = report.counts;
        closing.warnings = 0;  // said in words below
        std::string warnings = ZelrunWarningsText(report);
        std::cerr << "zelrun: " << o.map << ": " << report.message << " ("
                  << ZelrunProgressLine(closing, report.seconds, 0) << ")" << (warnings.empty() ? "" : "; " + warnings)
                  << "\n";
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ZelrunOptions options;
    int status = ZelrunParseCommandLine(argc, argv, options, std::cout, std::cerr);
    // A status of 0 or more ends the program here; a negative one means that the options are ready
    // to run.
    if (status >= 0) return status;
    try {
        return Run(options);
    } catch (const ZelrunError& e) {
        // Output already produced comes before the error text. The detail, if there is one, is
        // printed above the error itself.
        std::cout.flush();
        if (!e.detail().empty()) std::cerr << e.detail() << "\n";
        std::cerr << "zelrun: " << e.what() << "\n";
        return e.status();
    } catch (const std::exception& e) {
        std::cerr << "zelrun: " << e.what() << "\n";
        return kExitFailure;
    }
}
