// The map language's compiler: the syntax tree to the program (program.h).
// Resolves card, field and function names, checks types and the rules of
// grouping, builds each card's data layout, and numbers rules and calls.
// Settings (`Name = value`) are not its business: settings.h applies them.
#ifndef ZEL_ENGINE_PLATAPI_COMPILER_H
#define ZEL_ENGINE_PLATAPI_COMPILER_H

#include <memory>
#include <string>
#include <string_view>

#include "platapi/lang/ast.h"
#include "platapi/lang/diagnostics.h"
#include "platapi/lang/program.h"

namespace zelengine {

// Turns adapter names into adapter types.
class AdapterNames {
public:
    virtual ~AdapterNames() = default;
    // False with the reason when `name` is no adapter.
    virtual bool Resolve(const std::string& name, unsigned short& type, std::string& error) = 0;
};

// Compiles `ast` (parsed from `source`, named `sourceName` in locations).
// The program is complete only when `diags` holds no errors afterwards.
std::unique_ptr<Program> CompileMap(const AstMap& ast, std::string_view source, const std::string& sourceName,
                                    AdapterNames& adapters, Diagnostics& diags);

}  // namespace zelengine

#endif
