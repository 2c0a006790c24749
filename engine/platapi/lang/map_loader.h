// Loading a map: the bytes of a map file or image through the lexer, the
// parser and the compiler to a program, the engine's records of the options
// and cards, and the settings applied to them. A map loads whole or not at
// all: any error leaves nothing behind but the diagnostics.
#ifndef ZEL_ENGINE_PLATAPI_MAP_LOADER_H
#define ZEL_ENGINE_PLATAPI_MAP_LOADER_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platapi/lang/compiler.h"
#include "platapi/lang/diagnostics.h"
#include "platapi/lang/program.h"
#include "platapi/lang/settings.h"
#include "zel/zel_map.h"

namespace zelengine {

struct LoadedMap {
    std::unique_ptr<Program> program;
    tagExecutionOptions options{};
    std::vector<tagCardInfo> cards;
};

// Compiles the text of a map (named `fileName` in diagnostics) and builds its
// records; `rules` applies the settings (null: settings are left unapplied,
// for tools that only check the language). False when `diags` holds errors.
bool BuildMap(std::string_view text, const std::string& fileName, AdapterNames& adapters, PropertyRules* rules,
              Diagnostics& diags, LoadedMap& out);

// Reads a whole map file, refusing directories, other non-regular files and
// files past the size limit. False with a diagnostic.
bool ReadMapFile(const std::string& path, std::string& text, Diagnostics& diags);

}  // namespace zelengine

#endif
