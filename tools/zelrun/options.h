// Everything the command line asks for, as parsed by cli.cpp.
#ifndef ZELRUN_OPTIONS_H
#define ZELRUN_OPTIONS_H

#include <string>
#include <vector>

struct ZelrunOptions {
    std::string map;                     // the map file
    std::string config;                  // the configuration file (plug-in adapters), "" for none
    bool check = false;                  // load only and report
    bool properties = false;             // print the property document and stop
    bool format = false;                 // print the map in its canonical layout and stop
    bool lsp = false;                    // serve the language server protocol on stdin/stdout
    std::vector<std::string> apply;      // property documents applied first, in order
    std::vector<std::string> adapters;   // CARD=NAME
    std::vector<std::string> inputs;     // CARD=PATH
    std::vector<std::string> outputs;    // CARD=PATH
    std::vector<std::string> mapProps;   // NAME=VALUE
    std::vector<std::string> cardProps;  // CARD.NAME=VALUE
    bool quiet = false;
    bool summary = false;
    bool json = false;
    std::string audit;                   // where to write the audit document
    bool trace = false;
    double timeout = 0;                  // seconds; 0: none (with --listen: each run's)
    bool listen = false;                 // run the map again and again as messages arrive, until a signal
    bool debug = false;                  // run under the debugger, printing every rule
    std::vector<std::string> breaks;     // breakpoints: rule locations or function names
    std::string infer;                   // --infer: the sample file ("-": standard input)
    std::string inferFormat = "csv";     // its format (--format NAME after --infer)
    std::string separator;               // --separator: the sample's, else chosen
    size_t sample = 1000;                // --sample: records read
    std::string part;                    // --part K/N: the map setting Part
    int merge = 0;                       // --merge N: put the outputs of N parts together; 0: run
};

#endif
