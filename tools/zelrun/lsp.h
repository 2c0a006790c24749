// `zelrun --lsp`: a language server for map files over standard input and
// output (JSON-RPC with Content-Length headers). It reports the engine's
// load diagnostics as the user types, completes keywords, types, card, field
// and function names, goes to a card's definition and formats a document.
#ifndef ZELRUN_LSP_H
#define ZELRUN_LSP_H

#include <istream>
#include <ostream>
#include <string>

// Serves until an "exit" notification or the end of `in`; the exit status:
// 0 after a "shutdown" request, 1 otherwise.
int ZelrunLanguageServer(std::istream& in, std::ostream& out);

// The load diagnostics of a map's text, as "line:column: message" lines
// (from 1): what --check prints for a file, without the file's name. Empty
// when the map loads.
std::string ZelrunMapDiagnostics(const std::string& text);

#endif
