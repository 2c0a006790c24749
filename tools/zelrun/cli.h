// The command line of zelrun, parsed with CLI11.
#ifndef ZELRUN_CLI_H
#define ZELRUN_CLI_H

#include <iosfwd>

#include "options.h"

// Fills `options` from the command line. Returns -1 when zelrun should go on,
// otherwise the exit status: 0 after --help or --version (printed on `out`),
// 2 after a usage error (printed on `err`).
int ZelrunParseCommandLine(int argc, char** argv, ZelrunOptions& options, std::ostream& out, std::ostream& err);

#endif
