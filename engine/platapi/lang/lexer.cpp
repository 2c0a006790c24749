/*
 * Splits the text of a map into tokens in a single pass and reports malformed input on the way.
 * The main loop handles blanks, line breaks and comments itself and leaves the rest to a
 * dispatcher that picks a reader by the first byte. Line breaks matter to the grammar, so a break
 * becomes a token only where a statement can end, which depends on the open parentheses and on the
 * token before it. Bad input still yields a token, of kind Error, so lexing goes on to the end of
 * the source and one run can report many errors.
 */
#include "platapi/lang/lexer.h"

#include "platapi/types/utf8.h"

#include <cstdint>
#include <cstring>

namespace zelengine {

// Gives the wording for a kind of token as it would read in a message: symbols are quoted, classes
// of token are described in words.
const char* TokenKindName(TokenKind kind) {
    switch (kind) {
        case TokenKind::End: return "end of file";
        case TokenKind::Newline: return "end of line";
        case TokenKind::Ident: return "name";
        case TokenKind::QuotedIdent: return "quoted name";
        case TokenKind::Integer: return "integer";
        case TokenKind::Decimal: return "decimal number";
        case TokenKind::String: return "text";
        case TokenKind::Position: return "field position";
        case TokenKind::Plus: return "'+'";
        case TokenKind::Minus: return "'-'";
        case TokenKind::Star: return "'*'";
        case TokenKind::Slash: return "'/'";
        case TokenKind::Percent: return "'%'";
        case TokenKind::Amp: return "'&'";
        case TokenKind::LParen: return "'('";
        case TokenKind::RParen: return "')'";
        case TokenKind::Comma: return "','";
        case TokenKind::Dot: return "'.'";
        case TokenKind::Eq: return "'='";
        case TokenKind::EqEq: return "'=='";
        case TokenKind::Ne: return "'!='";
        case TokenKind::Lt: return "'<'";
        case TokenKind::Le: return "'<='";
        case TokenKind::Gt: return "'>'";
        case TokenKind::Ge: return "'>='";
        // The literal is split because two question marks followed by a quote form a trigraph,
        // which some language modes replace by another character. The compiler joins the two
        // halves again.
        case TokenKind::Coalesce: return "'?" "?'";
        case TokenKind::Error: return "error";
    }
    // Reached only for a value that matches none of the cases.
    return "token";
}

namespace {

// Plain names are ASCII only and do not depend on the locale; names with other characters have to
// be written in backquotes.
bool IsNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }


// Encodes one code point in one to four bytes. For example 0x20AC takes the three-byte branch:
// 0xE0 | 2 gives E2, 0x80 | 2 gives 82 and 0x80 | 0x2C gives AC. The function checks nothing, so
// the caller must have ruled out surrogates and values above 0x10FFFF.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The value 0 to 15 of a hex digit in either case, or -1 for another byte, which callers use as
// the end test.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A token after which a line break does not end the statement.
bool Continues(const Token& t) {
    switch (t.kind) {
        case TokenKind::Plus: case TokenKind::Minus: case TokenKind::Star: case TokenKind::Slash:
        case TokenKind::Percent: case TokenKind::Amp: case TokenKind::LParen: case TokenKind::Comma:
        case TokenKind::Dot: case TokenKind::Eq: case TokenKind::EqEq: case TokenKind::Ne: case TokenKind::Lt:
        case TokenKind::Le: case TokenKind::Gt: case TokenKind::Ge: case TokenKind::Coalesce:
            return true;
        case TokenKind::Ident:
            // Word operators leave an expression open just as symbols do. Only the plain Ident
            // kind is tested, so a field written as `and` in backquotes at the end of a line still
            // ends its statement.
            return t.text == "and" || t.text == "or" || t.text == "not" || t.text == "if" || t.text == "then" ||
                   t.text == "else";
        default:
            return false;
    }
}

// State of one pass over one source. i_ is the byte offset of the next unread character, while
// line_ and column_ describe the same spot for messages, so the three must move together through
// Advance and NewLine. The source is only viewed and has to stay alive during the pass.
class Lexer {
public:
    Lexer(std::string_view src, Diagnostics& diags) : src_(src), diags_(diags) {}

    // Meant to be called once per object, since it moves the token list out at the end. The result
    // always closes with a Newline followed by End, even for an empty source.
    std::vector<Token> Run() {
        // A byte-order mark at the start is not part of the map.
        if (src_.size() >= 3 && std::memcmp(src_.data(), "\xEF\xBB\xBF", 3) == 0) i_ = 3;
        while (i_ < src_.size()) {
            unsigned char c = static_cast<unsigned char>(src_[i_]);
            if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
                Advance(1);
            } else if (c == '\n' || c == '\r') {
                SourcePos at = Pos();
                size_t off = i_;
                // A CR LF pair counts as one line break; a lone CR or a lone LF is a break as
                // well.
                if (c == '\r' && i_ + 1 < src_.size() && src_[i_ + 1] == '\n') ++i_;
                ++i_;
                NewLine();
                // Must come after i_ has passed the break, because the check for a new statement
                // looks at the line that begins at i_. The position and offset of the break itself
                // were therefore saved before moving.
                EmitNewline(at, off);
            } else if (c == '#') {
                while (i_ < src_.size() && src_[i_] != '\n' && src_[i_] != '\r') Advance(1);
            } else {
                // Every path through LexToken consumes at least one byte and pushes exactly one
                // token; without the first, this loop would not end.
                LexToken();
            }
        }
        Token nl;
        nl.kind = TokenKind::Newline;
        nl.pos = Pos();
        nl.offset = src_.size();
        // The last statement gets its Newline even when the source lacks a final line break or a
        // parenthesis is still open. It is not added twice when the source already ended with one.
        if (tokens_.empty() || tokens_.back().kind != TokenKind::Newline) tokens_.push_back(nl);
        Token end = nl;
        end.kind = TokenKind::End;
        tokens_.push_back(end);
        return std::move(tokens_);
    }

private:
    SourcePos Pos() const { return SourcePos{line_, column_}; }

    // Moves over `bytes` bytes of one character on the current line.
    void Advance(size_t bytes) {
        i_ += bytes;
        ++column_;
    }
    void NewLine() {
        ++line_;
        column_ = 1;
    }

    // Whether the line that starts at byte i_ begins a statement: a statement
    // keyword followed by a name, text or number (which no expression can
    // continue with). Such a line ends an unclosed parenthesis, so that one
    // missing ')' does not swallow the rest of the file.
    bool LineStartsStatement() const {
        size_t k = i_;
        while (k < src_.size() && (src_[k] == ' ' || src_[k] == '\t')) ++k;
        size_t start = k;
        while (k < src_.size() && IsNameChar(static_cast<unsigned char>(src_[k]))) ++k;
        // A word has to begin like a name, so a blank line, a symbol or a number at the start is
        // no statement.
        if (k == start || !IsNameStart(static_cast<unsigned char>(src_[start]))) return false;
        std::string_view word = src_.substr(start, k - start);
        static const char* const keywords[] = {"map",    "options", "input", "output", "adapter", "format",
                                               "field",  "key",     "from",  "rejects", "where",  "group",
                                               "order",  "header",  "trailer"};
        bool keyword = false;
        for (const char* w : keywords) keyword = keyword || word == w;
        if (!keyword) return false;
        while (k < src_.size() && (src_[k] == ' ' || src_[k] == '\t')) ++k;
        // The word options is the only keyword that may stand alone on its line; the others need
        // something after them to count as a statement.
        if (k >= src_.size()) return word == "options";
        unsigned char c = static_cast<unsigned char>(src_[k]);
        if (c == '\n' || c == '\r' || c == '#') return word == "options";
        // Only a name, number, text or quoted name may follow. A line such as "key = 3" or "order
        // + 1" inside open parentheses is thus still read as part of the expression, although it
        // starts with a keyword.
        return IsNameChar(c) || c == '"' || c == '`';
    }

    void EmitNewline(SourcePos at, size_t off) {
        // Leading blank lines and runs of blank or comment lines yield no extra tokens, so two
        // Newline tokens never stand next to each other.
        if (tokens_.empty() || tokens_.back().kind == TokenKind::Newline) return;
        if (depth_ > 0 || Continues(tokens_.back())) {
            // After "x = (a +" a next line "b)" continues the expression and the break is dropped,
            // but a next line "field y" ends the statement here. Clearing the depth then lets the
            // following lines end normally again.
            if (!LineStartsStatement()) return;
            depth_ = 0;
        }
        Token t;
        t.kind = TokenKind::Newline;
        t.pos = at;
        t.offset = off;
        tokens_.push_back(t);
    }

    // The length is taken from i_, so a token must be fully consumed before it is pushed. The text
    // is the decoded value where there is one, and stays empty for symbols and errors.
    void Push(TokenKind kind, SourcePos at, size_t start, std::string text = std::string()) {
        Token t;
        t.kind = kind;
        t.pos = at;
        t.offset = start;
        t.length = i_ - start;
        t.text = std::move(text);
        tokens_.push_back(std::move(t));
    }

    // The longest name the next token may be: a map's name (the name right
    // after the 'map' that starts a statement) has a limit of its own, which
    // the parser checks.
    size_t NameLimit() const {
        size_t n = tokens_.size();
        // The second condition demands that 'map' opens a statement, being either the very first
        // token or directly after a Newline. Elsewhere the word is an ordinary name and the usual
        // limit holds for what follows it.
        bool afterMap = n >= 1 && tokens_[n - 1].kind == TokenKind::Ident && tokens_[n - 1].text == "map" &&
                        (n == 1 || tokens_[n - 2].kind == TokenKind::Newline);
        return afterMap ? SIZE_MAX : LanguageLimits::kMaxNameLength;
    }

    // Reports the message and leaves an Error token in the stream, also when the diagnostics are
    // full and only count. The place reported may lie inside the token, while the offset remains
    // that of its start.
    void Error(SourcePos at, size_t start, std::string message) {
        diags_.Error(at, std::move(message));
        Push(TokenKind::Error, at, start);
    }

    // Reads one token that starts at i_, where the caller has already ruled out blanks, line
    // breaks and comments. Position and start offset are saved first, since the readers move i_
    // and column_.
    void LexToken() {
        SourcePos at = Pos();
        size_t start = i_;
        unsigned char c = static_cast<unsigned char>(src_[i_]);
        if (IsNameStart(c)) {
            while (i_ < src_.size() && IsNameChar(static_cast<unsigned char>(src_[i_]))) Advance(1);
            std::string name(src_.substr(start, i_ - start));
            // Bytes and characters are the same here, because an unquoted name holds only ASCII.
            if (name.size() > NameLimit()) {
                Error(at, start, "name is longer than " + std::to_string(LanguageLimits::kMaxNameLength) +
                                     " characters");
                return;
            }
            Push(TokenKind::Ident, at, start, std::move(name));
            return;
        }
        if (IsDigit(c)) {
            LexNumber(at, start);
            return;
        }
        switch (c) {
            case '"': LexString(at, start); return;
            case '`': LexQuotedName(at, start); return;
            case '$': LexPosition(at, start); return;
            case '+': Single(TokenKind::Plus, at, start); return;
            case '-': Single(TokenKind::Minus, at, start); return;
            case '*': Single(TokenKind::Star, at, start); return;
            case '/': Single(TokenKind::Slash, at, start); return;
            case '%': Single(TokenKind::Percent, at, start); return;
            case '&': Single(TokenKind::Amp, at, start); return;
            case ',': Single(TokenKind::Comma, at, start); return;
            case '.': Single(TokenKind::Dot, at, start); return;
            case '(':
                ++depth_;
                Single(TokenKind::LParen, at, start);
                return;
            case ')':
                // A stray ')' must not push the depth below zero, or the next '(' would only bring
                // it back to 0 and a line break inside that pair would end the statement.
                if (depth_ > 0) --depth_;
                Single(TokenKind::RParen, at, start);
                return;
            case '=':
                // Two-character operators are tried before the single one, so "==" never becomes
                // two '=' tokens.
                if (Next() == '=') return Double(TokenKind::EqEq, at, start);
                Single(TokenKind::Eq, at, start);
                return;
            case '!':
                if (Next() == '=') return Double(TokenKind::Ne, at, start);
                Advance(1);
                Error(at, start, "unexpected character '!'; write 'not' for a negation and '!=' for unequal");
                return;
            case '<':
                if (Next() == '=') return Double(TokenKind::Le, at, start);
                if (Next() == '>') return Double(TokenKind::Ne, at, start);
                Single(TokenKind::Lt, at, start);
                return;
            case '>':
                if (Next() == '=') return Double(TokenKind::Ge, at, start);
                Single(TokenKind::Gt, at, start);
                return;
            case '?':
                if (Next() == '?') return Double(TokenKind::Coalesce, at, start);
                Advance(1);
                Error(at, start, "unexpected character '?'; write '?" "?' for a default value");
                return;
            default: break;
        }
        if (c == 0) {
            Advance(1);
            Error(at, start, "unexpected NUL byte");
            return;
        }
        // A length of 0 marks bytes that do not form a valid sequence. One byte is skipped then,
        // and reading resumes at the next.
        size_t n = Utf8SequenceLength(src_, i_);
        if (n == 0) {
            Advance(1);
            Error(at, start, "invalid UTF-8 byte 0x" + Hex(c));
            return;
        }
        std::string ch(src_.substr(i_, n));
        Advance(n);
        if (c == '\'') {
            // A text in single quotes: one error for the whole of it.
            while (i_ < src_.size() && src_[i_] != '\'' && src_[i_] != '\n' && src_[i_] != '\r') {
                size_t m = Utf8SequenceLength(src_, i_);
                // Stepping by whole characters keeps the column right; an invalid byte counts as
                // one character so that the loop still advances.
                Advance(m ? m : 1);
            }
            if (i_ < src_.size() && src_[i_] == '\'') Advance(1);
            Error(at, start, "unexpected character '''; texts are written in double quotes");
        } else if (c < 0x20 || c == 0x7F) {
            Error(at, start, "unexpected control character 0x" + Hex(c));
        } else {
            Error(at, start, "unexpected character '" + ch + "'");
        }
    }

    static std::string Hex(unsigned char c) {
        static const char digits[] = "0123456789ABCDEF";
        return std::string{digits[c >> 4], digits[c & 15]};
    }

    // Looks one byte ahead without moving. At the end of the source it gives NUL, which matches
    // none of the operators compared with it.
    char Next() const { return i_ + 1 < src_.size() ? src_[i_ + 1] : '\0'; }
    void Single(TokenKind kind, SourcePos at, size_t start) {
        Advance(1);
        Push(kind, at, start);
    }
    void Double(TokenKind kind, SourcePos at, size_t start) {
        // Two calls rather than Advance(2), because one call counts as a single column whatever
        // its number of bytes.
        Advance(1);
        Advance(1);
        Push(kind, at, start);
    }

    void LexNumber(SourcePos at, size_t start) {
        while (i_ < src_.size() && IsDigit(static_cast<unsigned char>(src_[i_]))) Advance(1);
        TokenKind kind = TokenKind::Integer;
        // The point belongs to the number only if a digit follows: "1.5" is one Decimal, whereas
        // "1.x" gives an Integer, a Dot and a name.
        if (i_ + 1 < src_.size() && src_[i_] == '.' && IsDigit(static_cast<unsigned char>(src_[i_ + 1]))) {
            Advance(1);
            while (i_ < src_.size() && IsDigit(static_cast<unsigned char>(src_[i_]))) Advance(1);
            kind = TokenKind::Decimal;
        }
        // Letters glued to a number are consumed with it, so "12abc" gives one error rather than
        // an Integer followed by a name.
        if (i_ < src_.size() && IsNameChar(static_cast<unsigned char>(src_[i_]))) {
            while (i_ < src_.size() && IsNameChar(static_cast<unsigned char>(src_[i_]))) Advance(1);
            Error(at, start, "malformed number '" + std::string(src_.substr(start, i_ - start)) + "'");
            return;
        }
        std::string text(src_.substr(start, i_ - start));
        if (text.size() > 64) {
            Error(at, start, "number has more than 64 digits");
            return;
        }
        Push(kind, at, start, std::move(text));
    }

    // Reads '$' and its digits. The token keeps the text as written and carries the value in
    // number, so "$007" has the value 7.
    void LexPosition(SourcePos at, size_t start) {
        Advance(1);
        size_t digits = i_;
        while (i_ < src_.size() && IsDigit(static_cast<unsigned char>(src_[i_]))) Advance(1);
        if (digits == i_) {
            Error(at, start, "'$' must be followed by a field position, e.g. $1");
            return;
        }
        std::string text(src_.substr(digits, i_ - digits));
        int64_t n = 0;
        for (char d : text) {
            n = n * 10 + (d - '0');
            // Stopping as soon as the limit is passed keeps a very long run of digits from
            // overflowing n; the range check below then rejects it.
            if (n > static_cast<int64_t>(LanguageLimits::kMaxFields)) break;
        }
        if (n < 1 || n > static_cast<int64_t>(LanguageLimits::kMaxFields)) {
            Error(at, start, "field position $" + text + " is outside 1 to " +
                                 std::to_string(LanguageLimits::kMaxFields));
            return;
        }
        Push(TokenKind::Position, at, start, "$" + text);
        tokens_.back().number = n;
    }

    // Reads a name in backquotes, which may hold spaces and non-ASCII characters. There are no
    // escapes, so the name cannot contain a backquote, and it cannot run over a line break.
    void LexQuotedName(SourcePos at, size_t start) {
        Advance(1);
        std::string name;
        while (true) {
            // The line break is left unread, so the main loop still sees it and can end the
            // statement.
            if (i_ >= src_.size() || src_[i_] == '\n' || src_[i_] == '\r') {
                Error(at, start, "unterminated quoted name (missing '`')");
                return;
            }
            if (src_[i_] == '`') {
                Advance(1);
                break;
            }
            size_t n = Utf8SequenceLength(src_, i_);
            if (n == 0 || static_cast<unsigned char>(src_[i_]) < 0x20) {
                // The error points at the offending character rather than at the opening quote,
                // and the position has to be taken before moving past it.
                SourcePos bad = Pos();
                Advance(1);
                Error(bad, start, "invalid character in quoted name");
                SkipTo('`');
                return;
            }
            name.append(src_.substr(i_, n));
            Advance(n);
        }
        if (name.empty()) {
            Error(at, start, "empty quoted name");
            return;
        }
        // Quoted names may hold multi-byte characters, so the limit is applied to characters and
        // not to bytes.
        if (CharacterCount(name) > NameLimit()) {
            Error(at, start, "name is longer than " + std::to_string(LanguageLimits::kMaxNameLength) + " characters");
            return;
        }
        Push(TokenKind::QuotedIdent, at, start, std::move(name));
    }

    // After an error inside a quoted token, skips to its closing quote on
    // the same line so that the rest of the line is read normally.
    void SkipTo(char quote) {
        while (i_ < src_.size() && src_[i_] != '\n' && src_[i_] != '\r') {
            char c = src_[i_];
            // In a text an escaped quote does not close it. The backslash is stepped over here and
            // the character after it below, so \" is passed as a pair; quoted names have no
            // escapes and skip this.
            if (c == '\\' && quote == '"' && i_ + 1 < src_.size() && src_[i_ + 1] != '\n' && src_[i_ + 1] != '\r') {
                Advance(1);
            } else if (c == quote) {
                Advance(1);
                return;
            }
            size_t n = Utf8SequenceLength(src_, i_);
            Advance(n == 0 ? 1 : n);
        }
    }

    // Reads a text in double quotes and pushes its value with the escapes resolved. Errors inside
    // it skip to the closing quote, so that the rest of the text is not read as names and symbols.
    void LexString(SourcePos at, size_t start) {
        Advance(1);
        std::string text;
        bool tooLong = false;
        while (true) {
            if (i_ >= src_.size() || src_[i_] == '\n' || src_[i_] == '\r') {
                Error(at, start, "unterminated text (missing '\"')");
                return;
            }
            unsigned char c = static_cast<unsigned char>(src_[i_]);
            if (c == '"') {
                Advance(1);
                break;
            }
            if (c == '\\') {
                SourcePos escAt = Pos();
                Advance(1);
                if (i_ >= src_.size() || src_[i_] == '\n' || src_[i_] == '\r') continue;  // reported above
                if (!Escape(text, escAt, start)) {
                    SkipTo('"');
                    return;
                }
            } else {
                size_t n = Utf8SequenceLength(src_, i_);
                if (n == 0) {
                    SourcePos bad = Pos();
                    Advance(1);
                    Error(bad, start, "invalid UTF-8 byte 0x" + Hex(c) + " in text");
                    SkipTo('"');
                    return;
                }
                // A tab may stand in a text as it is; other control characters below 0x20 have to
                // be written as escapes.
                if (c < 0x20 && c != '\t') {
                    SourcePos bad = Pos();
                    Advance(1);
                    Error(bad, start, "control character 0x" + Hex(c) + " in text; write it as an escape such as \\x" + Hex(c));
                    SkipTo('"');
                    return;
                }
                text.append(src_.substr(i_, n));
                Advance(n);
            }
            // Once the limit is passed the flag stays set and the text is emptied on each round,
            // so memory stays bounded while the reader still looks for the closing quote. The
            // error is then reported once, for the whole token.
            if (text.size() > LanguageLimits::kMaxTextLength) tooLong = true;
            if (tooLong) text.clear();
        }
        if (tooLong) {
            Error(at, start, "text is longer than " + std::to_string(LanguageLimits::kMaxTextLength) + " bytes");
            return;
        }
        Push(TokenKind::String, at, start, std::move(text));
    }

    // Resolves the escape whose letter is at i_; false after reporting an error.
    bool Escape(std::string& out, SourcePos at, size_t start) {
        unsigned char e = static_cast<unsigned char>(src_[i_]);
        switch (e) {
            case 'n': out += '\n'; Advance(1); return true;
            case 'r': out += '\r'; Advance(1); return true;
            case 't': out += '\t'; Advance(1); return true;
            // Exactly one digit is taken, so \012 means a NUL byte followed by the characters 1
            // and 2, not an octal value.
            case '0': out += '\0'; Advance(1); return true;
            case '\\': out += '\\'; Advance(1); return true;
            case '"': out += '"'; Advance(1); return true;
            // Adds one raw byte from exactly two hex digits: \x41 gives 4 * 16 + 1 = 65, the
            // letter A. Values from 0x80 up are not encoded, so a text may hold bytes that are not
            // valid UTF-8.
            case 'x': {
                Advance(1);
                int h = i_ < src_.size() ? HexValue(static_cast<unsigned char>(src_[i_])) : -1;
                int l = i_ + 1 < src_.size() ? HexValue(static_cast<unsigned char>(src_[i_ + 1])) : -1;
                if (h < 0 || l < 0) {
                    Error(at, start, "\\x must be followed by two hex digits");
                    return false;
                }
                Advance(1);
                Advance(1);
                out += static_cast<char>(h * 16 + l);
                return true;
            }
            case 'u': {
                Advance(1);
                if (i_ >= src_.size() || src_[i_] != '{') {
                    Error(at, start, "\\u must be followed by a code point in braces, e.g. \\u{20AC}");
                    return false;
                }
                Advance(1);
                uint32_t cp = 0;
                int digits = 0;
                // Up to seven digits are read although six are allowed, so that a seventh is
                // noticed and refused below. Seven digits fill 28 bits, so cp cannot overflow.
                while (i_ < src_.size() && HexValue(static_cast<unsigned char>(src_[i_])) >= 0 && digits < 7) {
                    cp = cp * 16 + static_cast<uint32_t>(HexValue(static_cast<unsigned char>(src_[i_])));
                    ++digits;
                    Advance(1);
                }
                // Surrogates (D800 to DFFF) and values above 10FFFF are no Unicode characters and
                // have no valid UTF-8 form, which AppendUtf8 relies on being excluded.
                if (digits == 0 || digits > 6 || i_ >= src_.size() || src_[i_] != '}' || cp > 0x10FFFF ||
                    (cp >= 0xD800 && cp <= 0xDFFF)) {
                    Error(at, start, "\\u{...} needs 1 to 6 hex digits naming a Unicode character");
                    return false;
                }
                Advance(1);
                AppendUtf8(out, cp);
                return true;
            }
            default: {
                // The whole character is shown, not just its first byte, so that the message
                // itself remains valid UTF-8.
                size_t n = Utf8SequenceLength(src_, i_);
                std::string shown = n ? std::string(src_.substr(i_, n)) : "?";
                Advance(n ? n : 1);
                Error(at, start, "unknown escape '\\" + shown + "' (escapes are \\n \\r \\t \\0 \\\\ \\\" \\xHH \\u{H})");
                return false;
            }
        }
    }

    std::string_view src_;
    Diagnostics& diags_;
    std::vector<Token> tokens_;
    size_t i_ = 0;
    int line_ = 1;
    int column_ = 1;
    // Number of parentheses open at i_; while it is above zero, line breaks are dropped unless the
    // next line starts a statement.
    int depth_ = 0;
};

}  // namespace

// Each call uses a fresh Lexer, so no state carries over between sources.
std::vector<Token> Tokenize(std::string_view source, Diagnostics& diags) { return Lexer(source, diags).Run(); }

size_t CharacterCount(std::string_view text) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted, so the three bytes E2 82 AC
    // count as one character. The result is meaningful only for valid UTF-8.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

bool IsNameText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = Utf8SequenceLength(text, i);
        // The backquote is refused because it would end a quoted name. An empty text passes, as
        // the loop finds nothing to reject.
        if (n == 0 || c < 0x20 || c == 0x7F || c == '`') return false;
        i += n;
    }
    return true;
}

}  // namespace zelengine
