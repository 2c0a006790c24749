// The map language as an editor sees it: the tokens of a map file with their
// places, and the canonical layout that `zelrun --format` prints. This reads
// the text only; whether a map is right is the engine's to say (`--check`).
#ifndef ZELRUN_MAP_TEXT_H
#define ZELRUN_MAP_TEXT_H

#include <string>
#include <string_view>
#include <vector>

enum class ZelrunTokenKind {
    Name,      // a plain name or keyword
    Quoted,    // a `quoted name`
    Text,      // a "text" literal
    Number,    // 12, 3.50
    Position,  // $3
    Symbol,    // an operator or punctuation: ( ) , . = == != <> < <= > >= ?? + - * / % &
    Comment,   // from '#' to the end of the line
    Newline,
    Bad,       // a byte that starts no token
};

struct ZelrunToken {
    ZelrunTokenKind kind = ZelrunTokenKind::Bad;
    std::string text;  // as written
    int line = 0;      // from 0
    int column = 0;    // from 0, in bytes
};

// Every token of `text`, newlines and comments included (a leading
// byte-order mark left out). Never fails: what starts no token is one Bad
// token a byte.
std::vector<ZelrunToken> ZelrunTokenize(std::string_view text);

// The words that start a section of a map (at the margin).
bool ZelrunIsSectionKeyword(const std::string& word);

// The map in its canonical layout: sections at the margin, their statements
// indented by two spaces and lines that continue a statement by four; one
// space between tokens (none inside parentheses, before a comma, around a
// dot, after a function's name or a unary minus); the names of consecutive
// field lines padded to one column, and trailing comments of consecutive
// lines aligned; at most one blank line in a row; no trailing spaces; one
// newline at the end. Comments are kept, line breaks stay where they are.
// Formatting the result again changes nothing.
std::string ZelrunFormatMap(std::string_view text);

#endif
