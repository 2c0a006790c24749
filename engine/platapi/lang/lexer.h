// The map language's lexer: turns the bytes of a map file into tokens.
//
// Newlines end statements, except inside parentheses and after a token that
// cannot end a statement (an operator, a comma, `and`, `or`, `not`, `if`,
// `then`, `else`), so that a long expression can continue on the next line.
// Comments run from `#` to the end of the line. Columns count characters
// (UTF-8 code points) from 1.
#ifndef ZEL_ENGINE_PLATAPI_LEXER_H
#define ZEL_ENGINE_PLATAPI_LEXER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platapi/lang/diagnostics.h"

namespace zelengine {

// Sizes that the map language checks rather than assumes.
struct LanguageLimits {
    static constexpr size_t kMaxFileSize = 16u << 20;   // bytes of one map file or image
    static constexpr size_t kMaxNameLength = 128;       // names of fields, functions, settings
    static constexpr size_t kMaxCardNameLength = 32;    // the card record holds 32 bytes
    static constexpr size_t kMaxMapNameLength = 256;
    static constexpr size_t kMaxTextLength = 65536;     // bytes of one string literal
    static constexpr int kMaxDepth = 200;               // nesting of expressions
    static constexpr size_t kMaxCards = 1024;
    static constexpr size_t kMaxFields = 4096;          // per card
    static constexpr size_t kMaxListItems = 1024;       // arguments, `in` lists, keys
};

enum class TokenKind : uint8_t {
    End,
    Newline,
    Ident,        // a name or keyword: text
    QuotedIdent,  // `a name with spaces`: text without the backquotes
    Integer,      // digits: text
    Decimal,      // digits "." digits: text
    String,       // "...": text with escapes resolved
    Position,     // $3: number
    Plus, Minus, Star, Slash, Percent, Amp,
    LParen, RParen, Comma, Dot,
    Eq, EqEq, Ne, Lt, Le, Gt, Ge,
    Coalesce,     // ??
    Error,        // a lexical error (already reported)
};

const char* TokenKindName(TokenKind kind);

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    int64_t number = 0;  // Position
    SourcePos pos;
    size_t offset = 0;  // byte offset of the token in the source
    size_t length = 0;  // bytes of the token in the source
};

// Splits `source` into tokens; lexical errors go to `diags` (the token list
// then holds an Error token at their place). The list always ends with a
// Newline and an End token.
std::vector<Token> Tokenize(std::string_view source, Diagnostics& diags);

// The characters (UTF-8 code points) of a valid UTF-8 text: the length that
// the limits on names count.
size_t CharacterCount(std::string_view text);

// Whether `text` may be a name in backquotes: valid UTF-8 without control
// characters or backquotes.
bool IsNameText(std::string_view text);

}  // namespace zelengine

#endif
