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

// Compiles `expr` (parsed from `source`) onto `program` as a rule of output
// card `output` (index into program.cards) reads it: the fields of the
// card's source record, lookups and functions, with the same types and
// messages as a rule. The expressions are appended to program.exprs (calls
// to program.calls); the expression's index, or -1 with the reason in
// `diags`. For a debugger: `program` is its own copy.
int32_t CompileExpression(Program& program, int32_t output, const AstExpr& expr, std::string_view source,
                          Diagnostics& diags);

}  // namespace zelengine

#endif
