/*
 * Reads zelrun's command line into ZelrunOptions with CLI11 and decides whether the program goes
 * on. Validators check the form of single values while CLI11 parses; the checks after the parse
 * deal with combinations of options, which depend on the whole line. Help, version and parse
 * errors leave the parser as exceptions and are turned into output and an exit status. A return of
 * -1 means that the options are consistent and the caller should carry on.
 */
#include "cli.h"

#include <cstdio>
#include <CLI/CLI.hpp>

#include <ostream>

#include "status.h"
#include "version.h"

namespace {

const char kDescription[] =
    "zelrun runs a map: it loads the map file, applies the settings given on the command\n"
    "line, runs the map and reports the result. Without a terminal, or with --quiet, it\n"
    "prints nothing but errors and what --summary, --json and --properties ask for.\n";

// The order of settings and the exit statuses given here are what users rely on, so this text has
// to change together with the code that applies the settings and with the kExit constants.
const char kFooter[] =
    "Settings are applied in this order: --apply documents, --adapter, --input/--output,\n"
    "-p, then -s. CARD is a card's name or in1, in2, ... / out1, out2, ... by position.\n"
    "NAME is a property name as --properties shows it (any case), or a property id.\n"
    "\n"
    "Examples:\n"
    "  zelrun orders.map                              run the map\n"
    "  zelrun --check orders.map                      load it and report every problem\n"
    "  zelrun --format orders.map                     print it in its canonical layout\n"
    "  zelrun -i Orders=today.csv -o out1=x.csv orders.map\n"
    "  zelrun -p TraceSwitch=1 -s Orders.FetchUnit=1000 orders.map\n"
    "  zelrun --properties orders.map > settings.xml\n"
    "  zelrun --apply settings.xml --summary orders.map\n"
    "  zelrun --config zel.ini orders.map             (third-party plug-ins listed in zel.ini)\n"
    "  zelrun --listen orders.map                     a run per message, until SIGINT/SIGTERM\n"
    "  zelrun --infer orders.csv [--format csv] [--sample 5000] [--separator ';']\n"
    "                                                 print an input card for the file\n"
    "\n"
    "Exit status: 0 success, 1 the library could not start or an output could not be\n"
    "written, 2 usage error, 3 the map did not load, 4 the run failed, 124 aborted by\n"
    "--timeout, 130 aborted by Ctrl-C. See zelrun(1).\n";

// Rejects anything but NAME=VALUE with a non-empty NAME.
CLI::Validator Assignment(const char* what) {
    // A CLI11 validator returns an empty string to accept a value and a message to refuse it. The
    // lambda keeps the pointer `what`, so the argument has to outlive the parser; the string
    // literals passed below do.
    return CLI::Validator(
        [what](std::string& value) -> std::string {
            // The first '=' separates, so the value may hold further ones or be empty: "A=" and
            // "A=b=c" pass, "=b" does not.
            size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0) return std::string("expected ") + what + ", got '" + value + "'";
            return std::string();
        },
        "");
}

CLI::Validator CardSetting() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            size_t eq = value.find('=');
            size_t dot = value.find('.');
            // The first dot has to come before the first '=' with at least one character on its
            // left and one between the two. "Orders.FetchUnit=1000" has the dot at 6 and the '='
            // at 16 and passes; "Orders.=5" has them at 6 and 7 and is refused, as is "A=x.y",
            // whose dot belongs to the value.
            if (eq == std::string::npos || dot == std::string::npos || dot == 0 || dot + 1 >= eq)
                return "expected CARD.NAME=VALUE, got '" + value + "'";
            return std::string();
        },
        "");
}

// An existing file, without CLI11's type note in the help text.
CLI::Validator ExistingFile() { return CLI::Validator(CLI::ExistingFile).description(""); }

CLI::Validator Seconds() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            char* end = nullptr;
            double seconds = strtod(value.c_str(), &end);
            // Written as !(seconds > 0) rather than seconds <= 0 so that "nan" is refused too:
            // each comparison with it is false. The upper limit also keeps out "inf".
            if (value.empty() || *end || !(seconds > 0) || seconds > 1e9)
                return "expected a number of seconds greater than 0, got '" + value + "'";
            return std::string();
        },
        "");
}

// K/N with 0 <= K < N (the engine checks the map setting Part the same way).
CLI::Validator PartOfRun() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            unsigned k = 0, n = 0;
            char end = 0;
            // The trailing %c catches text after the second number: "1/4" converts two items,
            // "1/4x" three. Signs and spaces are searched for separately because %u accepts them
            // and would turn "-1" into a huge number.
            if (std::sscanf(value.c_str(), "%u/%u%c", &k, &n, &end) != 2 || value.find_first_of("+- ") != std::string::npos)
                return "expected K/N (part K of N, counted from 0: 0/4 to 3/4), got '" + value + "'";
            // The same upper limit as the range of --merge, so that a run split into N parts can
            // also be merged.
            if (n == 0 || n > 100000) return "the number of parts is 1 to 100000, got '" + value + "'";
            // With four parts, 3/4 is the last one and 4/4 is refused.
            if (k >= n) return "parts are counted from 0: K is 0 to N-1, got '" + value + "'";
            return std::string();
        },
        "");
}

}  // namespace

// Works in two stages: CLI11 fills `o` and checks single values, then the tests below refuse
// combinations that make no sense. After a usage error `o` may be partly filled.
int ZelrunParseCommandLine(int argc, char** argv, ZelrunOptions& o, std::ostream& out, std::ostream& err) {
    CLI::App app(kDescription, "zelrun");
    app.footer(kFooter);
    app.get_formatter()->column_width(34);
    // The text is built in a callback, so it is computed when the flag is given and not on each
    // start. It comes back as the message of CallForVersion.
    app.set_version_flag("-V,--version", [] { return ZelrunVersionText(); },
                         "Print the versions of zelrun, libzel and the engine, and the adapters they know");

    // Not marked as required, since --lsp and --infer work without a map; its absence is tested
    // after the parse.
    app.add_option("MAP", o.map, "The map file")->type_name("");
    app.add_flag("-c,--check", o.check, "Load the map, print every problem as file:line:column: message, and stop");
    app.add_flag("--format", o.format, "Print the map in its canonical layout (comments kept) and stop");
    app.add_flag("--lsp", o.lsp, "Serve the language server protocol on standard input and output (no MAP)");
    app.add_flag("--properties", o.properties,
                 "Print the map's settings (map, cards and adapters) as an XML document and stop");
    app.add_option("--apply", o.apply, "Apply a settings document (as --properties prints it) before the run")
        ->type_name("FILE.xml")
        ->allow_extra_args(false)
        ->check(ExistingFile());
    // allow_extra_args(false) limits each -p to one value. In `-p TraceSwitch=1 orders.map` the
    // second word thus stays the MAP instead of being taken as another setting. The other
    // repeatable options below do the same.
    app.add_option("-p,--property", o.mapProps, "Set a map setting")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->check(Assignment("NAME=VALUE"));
    app.add_option("-s,--set", o.cardProps, "Set a card or adapter setting")
        ->type_name("CARD.NAME=VALUE")
        ->allow_extra_args(false)
        ->check(CardSetting());
    // The form CARD=PATH is checked here, not whether the card or the file exists.
    app.add_option("-i,--input", o.inputs, "Read an input card from a file (FILE adapter, path=PATH)")
        ->type_name("CARD=PATH")
        ->allow_extra_args(false)
        ->check(Assignment("CARD=PATH"));
    app.add_option("-o,--output", o.outputs, "Write an output card to a file (FILE adapter, path=PATH)")
        ->type_name("CARD=PATH")
        ->allow_extra_args(false)
        ->check(Assignment("CARD=PATH"));
    app.add_option("-a,--adapter", o.adapters, "Use another adapter for a card")
        ->type_name("CARD=NAME")
        ->allow_extra_args(false)
        ->check(Assignment("CARD=NAME"));
    app.add_option("--config", o.config, "The configuration file that lists plug-in adapters (zelSetVRSINI)")
        ->type_name("FILE.ini")
        ->check(ExistingFile());
    app.add_flag("-q,--quiet", o.quiet, "No progress display and no closing line");
    app.add_flag("--summary", o.summary, "Print a table per card at the end (records, bytes, rejects, time)");
    app.add_flag("--json", o.json, "Print the result and the per-card figures as JSON on standard output");
    app.add_option("--audit", o.audit, "Write the run's audit document to FILE")->type_name("FILE");
    app.add_flag("--trace", o.trace, "Switch the run trace on (TraceSwitch=1)");
    app.add_flag("--debug", o.debug, "Run under the debugger and print every rule as it is evaluated");
    // Has no validator: the location and its condition are passed on as typed and are judged when
    // the breakpoint is set.
    app.add_option("--break", o.breaks,
                   "Stop at a rule (FILE:LINE[:COLUMN]) or a function call (NAME) with a prompt, where "
                   "\"LOCATION if CONDITION\" is true; implies the debugger")
        ->type_name("LOCATION")
        ->allow_extra_args(false);
    app.add_flag("--listen", o.listen,
                 "Keep running the map, once per message or batch its listening input card receives, until "
                 "SIGINT or SIGTERM (the run in progress finishes)");
    // No check for an existing file, because "-" stands for standard input.
    app.add_option("--infer", o.infer,
                   "Print an input card for FILE (- for standard input): its fields with the narrowest type that "
                   "fits every sampled value")
        ->type_name("FILE");
    app.add_option("--sample", o.sample, "With --infer: how many records to read (1000)")
        ->type_name("N")
        ->check(CLI::Range(size_t(1), size_t(100000000)).description(""));
    app.add_option("--separator", o.separator, "With --infer: the separator, rather than one chosen from the sample")
        ->type_name("C");
    app.add_option("--part", o.part, "Run as part K of N (0 <= K < N): the inputs are split, {part} in a path is K")
        ->type_name("K/N")
        ->check(PartOfRun());
    app.add_option("--merge", o.merge, "Put together the outputs of the map run as N parts (--part K/N)")
        ->type_name("N")
        ->check(CLI::Range(1, 100000));
    app.add_option("--timeout", o.timeout, "Abort the run after SECONDS")->type_name("SECONDS")->check(Seconds());

    try {
        // The help and version exceptions derive from ParseError in CLI11, so their handlers have
        // to come before that one; otherwise --help would end as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return kExitOk;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        err << "zelrun: " << e.what() << "\nTry 'zelrun --help' for more information.\n";
        return kExitUsage;
    }
    // Prints the same hint as a parse error and returns the status, so that each check below fits
    // in one return statement.
    auto usage = [&](const std::string& what) {
        err << "zelrun: " << what << "\nTry 'zelrun --help' for more information.\n";
        return kExitUsage;
    };
    // Handled before the other checks because it gives --format and MAP another meaning and must
    // not fail for want of a map.
    if (!o.infer.empty()) {
        // `--infer FILE --format csv`: the format's name stands where a map would.
        if (o.format) {
            // --format is a flag, so in `--infer orders.csv --format csv` the word "csv" lands in
            // o.map. It is moved to inferFormat, and map and format are cleared so that the two
            // checks that follow see neither.
            if (o.map.empty()) return usage("--format after --infer needs a format's name, e.g. --format csv");
            o.inferFormat = o.map;
            o.map.clear();
            o.format = false;
        }
        if (!o.map.empty()) return usage("--infer takes no MAP: it prints a card to paste into one");
        if (o.check || o.properties || o.lsp) return usage("--infer stands alone");
        return -1;
    }
    // --sample is tested by whether it was given, since its value alone does not tell a default
    // from a number typed by the user.
    if (!o.separator.empty() || app.count("--sample")) return usage("--separator and --sample go with --infer");
    if (o.check && o.properties) return usage("--check and --properties cannot be combined");
    if (o.lsp && !o.map.empty()) return usage("--lsp takes no MAP: the editor sends the maps");
    if (!o.lsp && o.map.empty()) return usage("MAP is required");
    if (o.format && (o.check || o.properties || o.lsp)) return usage("--format stands alone");
    // --break implies the debugger, so it is refused here just like --debug.
    if (o.listen && (o.check || o.properties || o.lsp || o.format || o.debug || !o.breaks.empty()))
        return usage("--listen runs the map: it cannot be combined with --check, --properties, --format, --lsp, "
                     "--debug or --break");
    if (o.merge && !o.part.empty()) return usage("--merge puts the parts together: it takes no --part");
    if (o.merge && (o.format || o.lsp)) return usage("--merge runs the map: it does not go with --format or --lsp");
    // Not a valid exit status, which lets the caller tell "go on" from kExitOk after --help.
    return -1;
}
