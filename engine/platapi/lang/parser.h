// The map language's parser: tokens to the syntax tree (ast.h). Every error
// goes to the diagnostics with its place; the parser then skips to the end
// of the statement and goes on, so that one pass reports them all.
#ifndef ZEL_ENGINE_PLATAPI_PARSER_H
#define ZEL_ENGINE_PLATAPI_PARSER_H

#include <memory>
#include <string_view>
#include <vector>

#include "platapi/lang/ast.h"
#include "platapi/lang/lexer.h"

namespace zelengine {

// Parses the tokens of `source` (from Tokenize). The tree is complete only
// when `diags` holds no errors afterwards.
AstMap ParseMap(std::string_view source, const std::vector<Token>& tokens, Diagnostics& diags);

// Parses one expression (the whole of `source`): null, with the reason in
// `diags`, when it is not one.
std::unique_ptr<AstExpr> ParseExpression(std::string_view source, const std::vector<Token>& tokens, Diagnostics& diags);

// The statement keywords of a card section, for "did you mean" help.
const std::vector<std::string>& CardKeywords();

}  // namespace zelengine

#endif
