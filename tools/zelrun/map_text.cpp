/*
 * Splits map text into tokens with lines and columns counted from 0, and formats a map by
 * rebuilding its lines from them. Token text is written back as it was, so formatting changes only
 * white space, line endings and a leading byte order mark. The formatter works in passes: it
 * groups tokens into lines, settles continuation, indent and spacing, pads field names, aligns
 * comments and writes the result. Field names must be padded before comments are aligned, because
 * padding lengthens the lines. The lines point into the token vector, which must not change
 * meanwhile.
 */
#include "map_text.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes from 0x80 count as letters, which keeps UTF-8 names whole without decoding them. The
// parameter has to be unsigned, since such bytes can be negative as plain char.
bool IsNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Words after which an expression goes on, and before which a parenthesis
// is not a call.
bool IsOperatorWord(const std::string& w) {
    static const char* const kWords[] = {"and", "or", "not", "if", "then", "else", "where", "by", "from", "of"};
    for (const char* k : kWords)
        if (w == k) return true;
    return false;
}

// Accepts null, which stands for no token before the first of a statement.
bool IsSymbol(const ZelrunToken* t, const char* text) {
    return t && t->kind == ZelrunTokenKind::Symbol && t->text == text;
}

// A token after which a line break does not end the statement.
bool Continues(const ZelrunToken& t) {
    // A shorter list than in IsOperatorWord: a line that ends in "where", "by", "from" or "of"
    // does not carry its statement on.
    if (t.kind == ZelrunTokenKind::Name)
        return t.text == "and" || t.text == "or" || t.text == "not" || t.text == "if" || t.text == "then" ||
               t.text == "else";
    return t.kind == ZelrunTokenKind::Symbol && t.text != ")";
}

// A blank line has neither code nor a comment; a line with only a comment has empty code.
struct Line {
    std::vector<const ZelrunToken*> code;
    const ZelrunToken* comment = nullptr;
    bool continuation = false;
    int indent = 0;
    std::string text;  // the code, formatted
};

// The code of one line with one space between tokens where one belongs.
// `depth` and `typeParams` carry the parentheses over from earlier lines.
std::string JoinTokens(const std::vector<const ZelrunToken*>& code, const ZelrunToken* before, int& depth,
                       std::vector<bool>& typeParams) {
    std::string out;
    // For a continuation line this is the last token of the line before, so a sign at its start is
    // judged by what it really follows.
    const ZelrunToken* prev = before;
    bool unaryBefore = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const ZelrunToken* t = code[i];
        // True directly inside the parentheses of decimal, where no space follows a comma:
        // "decimal(10, 2)" becomes "decimal(10,2)", while "f(a,b)" becomes "f(a, b)".
        bool inType = !typeParams.empty() && typeParams.back();
        bool space = !out.empty();
        if (space) {
            if (IsSymbol(t, ")") || IsSymbol(t, ",") || IsSymbol(t, ".") || IsSymbol(prev, "(") ||
                IsSymbol(prev, ".") || unaryBefore)
                space = false;
            else if (IsSymbol(t, "(") && prev &&
                     ((prev->kind == ZelrunTokenKind::Name && !IsOperatorWord(prev->text)) ||
                      prev->kind == ZelrunTokenKind::Quoted))
                space = false;
            else if (inType && IsSymbol(prev, ","))
                space = false;
        }
        if (space) out += ' ';
        out += t->text;
        bool unary = false;
        if (IsSymbol(t, "-") || IsSymbol(t, "+")) {
            // A sign at the start, after a symbol other than ")" or after an operator word belongs
            // to its operand. In "a - -1" the first minus follows a name and keeps its spaces; the
            // second follows a symbol and sticks to the 1.
            unary = !prev || (prev->kind == ZelrunTokenKind::Symbol && prev->text != ")") ||
                    (prev->kind == ZelrunTokenKind::Name && IsOperatorWord(prev->text));
        }
        if (IsSymbol(t, "(")) {
            ++depth;
            // Every "(" adds an entry, also outside decimal, so that each ")" removes the one that
            // belongs to it.
            typeParams.push_back(prev && prev->kind == ZelrunTokenKind::Name && prev->text == "decimal");
        } else if (IsSymbol(t, ")")) {
            // A ")" without a partner must not take the depth below 0, or a later "(" would not
            // count as open.
            if (depth > 0) --depth;
            if (!typeParams.empty()) typeParams.pop_back();
        }
        unaryBefore = unary;
        prev = t;
    }
    return out;
}

bool IsFieldLine(const Line& l) {
    // Three tokens at least, which is what lets IsRule read the third.
    return !l.continuation && l.code.size() >= 3 && l.code[0]->kind == ZelrunTokenKind::Name &&
           l.code[0]->text == "field";
}

// Call only for a line that passed IsFieldLine. A third token "=" makes it a rule; anything else
// makes it a declaration.
bool IsRule(const Line& l) { return IsSymbol(l.code[2], "="); }

}  // namespace

std::vector<ZelrunToken> ZelrunTokenize(std::string_view s) {
    std::vector<ZelrunToken> tokens;
    size_t i = 0;
    if (s.size() >= 3 && std::memcmp(s.data(), "\xEF\xBB\xBF", 3) == 0) i = 3;
    int line = 0;
    size_t lineStart = 0;
    // Copies the text, so the tokens do not depend on s afterwards. It uses the current line and
    // lineStart, so a token must be pushed before they move on.
    auto push = [&](ZelrunTokenKind kind, size_t start, size_t end) {
        ZelrunToken t;
        t.kind = kind;
        t.text = std::string(s.substr(start, end - start));
        t.line = line;
        t.column = static_cast<int>(start - lineStart);
        tokens.push_back(std::move(t));
    };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t start = i;
        if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '\n' || c == '\r') {
            // The token has empty text and belongs to the line it ends, hence the push before the
            // line is counted up.
            push(ZelrunTokenKind::Newline, start, start);
            // CR LF is one line break; a CR or LF alone is one too.
            i += (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
            ++line;
            lineStart = i;
        } else if (c == '#') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
            push(ZelrunTokenKind::Comment, start, i);
        } else if (c == '"' || c == '`') {
            ++i;
            // A missing closing quote ends the token at the line break, so the lines after it are
            // still split normally.
            while (i < s.size() && s[i] != static_cast<char>(c) && s[i] != '\n' && s[i] != '\r') {
                // Only double quotes know the backslash: the character after it is skipped, so \"
                // does not end the text. Within backquotes it is an ordinary character.
                if (c == '"' && s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '\n' && s[i + 1] != '\r') ++i;
                ++i;
            }
            if (i < s.size() && s[i] == static_cast<char>(c)) ++i;
            push(c == '"' ? ZelrunTokenKind::Text : ZelrunTokenKind::Quoted, start, i);
        } else if (IsDigit(c)) {
            while (i < s.size() && IsNameChar(static_cast<unsigned char>(s[i]))) ++i;
            // The point belongs to the number only if a digit follows: "1.5" is one token, "1.x"
            // is a number, a symbol and a name.
            if (i + 1 < s.size() && s[i] == '.' && IsDigit(static_cast<unsigned char>(s[i + 1]))) {
                ++i;
                while (i < s.size() && IsNameChar(static_cast<unsigned char>(s[i]))) ++i;
            }
            push(ZelrunTokenKind::Number, start, i);
        } else if (c == '$') {
            ++i;
            while (i < s.size() && IsDigit(static_cast<unsigned char>(s[i]))) ++i;
            push(ZelrunTokenKind::Position, start, i);
        } else if (IsNameStart(c)) {
            while (i < s.size() && IsNameChar(static_cast<unsigned char>(s[i]))) ++i;
            push(ZelrunTokenKind::Name, start, i);
        } else if (std::strchr("()+-*/%&,.", c)) {
            ++i;
            push(ZelrunTokenKind::Symbol, start, i);
        } else if (std::strchr("=!<>?", c)) {
            ++i;
            if (i < s.size()) {
                char d = s[i];
                if ((c == '=' && d == '=') || (c == '!' && d == '=') || (c == '<' && (d == '=' || d == '>')) ||
                    (c == '>' && d == '=') || (c == '?' && d == '?'))
                    ++i;
            }
            push(ZelrunTokenKind::Symbol, start, i);
        } else {
            ++i;
            // An unknown byte is kept as a token, so that the formatter writes it back instead of
            // losing it.
            push(ZelrunTokenKind::Bad, start, i);
        }
    }
    return tokens;
}

bool ZelrunIsSectionKeyword(const std::string& word) {
    return word == "map" || word == "options" || word == "input" || word == "output";
}

std::string ZelrunFormatMap(std::string_view text) {
    std::vector<ZelrunToken> tokens = ZelrunTokenize(text);
    // Starts with one line so that back() is valid; n line breaks give n + 1 lines.
    std::vector<Line> lines(1);
    for (const ZelrunToken& t : tokens) {
        if (t.kind == ZelrunTokenKind::Newline)
            lines.emplace_back();
        else if (t.kind == ZelrunTokenKind::Comment)
            lines.back().comment = &t;
        else
            lines.back().code.push_back(&t);
    }
    // Statements, continuation lines and the code of each line.
    int depth = 0;
    std::vector<bool> typeParams;
    const ZelrunToken* last = nullptr;
    for (Line& l : lines) {
        if (l.code.empty()) continue;
        // Lines without code were skipped above and leave last as it is, so a statement goes on
        // across blank lines and comments.
        l.continuation = last && (depth > 0 || Continues(*last));
        if (!l.continuation) {
            depth = 0;
            typeParams.clear();
        }
        const ZelrunToken* first = l.code[0];
        // Section keywords start at column 0, other statements at 2 and continuation lines at 4.
        l.indent = l.continuation ? 4 : (first->kind == ZelrunTokenKind::Name && ZelrunIsSectionKeyword(first->text) ? 0 : 2);
        l.text = JoinTokens(l.code, l.continuation ? last : nullptr, depth, typeParams);
        last = l.code.back();
    }
    // A comment alone on its line goes with the code that follows it.
    int nextIndent = 0;
    // Runs backwards so that the indent of the following code is known. Comments after the last
    // code get 0.
    for (size_t k = lines.size(); k-- > 0;) {
        if (!lines[k].code.empty())
            nextIndent = lines[k].indent;
        else if (lines[k].comment)
            lines[k].indent = nextIndent;
    }
    // Field names padded to one column in each run of consecutive field lines.
    for (size_t k = 0; k < lines.size();) {
        if (!IsFieldLine(lines[k])) {
            ++k;
            continue;
        }
        size_t end = k;
        // A blank line or a line with only a comment ends the run. Declarations and rules within
        // it are measured apart: declarations of "id" and "amount" give a width of 6, so "id" gets
        // 4 extra spaces.
        size_t width[2] = {0, 0};  // declarations, rules
        while (end < lines.size() && IsFieldLine(lines[end])) {
            width[IsRule(lines[end])] = std::max(width[IsRule(lines[end])], lines[end].code[1]->text.size());
            ++end;
        }
        for (size_t j = k; j < end; ++j) {
            Line& l = lines[j];
            std::string head = "field " + l.code[1]->text;
            size_t pad = width[IsRule(l)] - l.code[1]->text.size();
            // The test leaves a line unpadded when its second token was joined to "field" without
            // a space.
            if (l.text.compare(0, head.size(), head) == 0) l.text.insert(head.size(), pad, ' ');
        }
        k = end;
    }
    // Trailing comments of consecutive lines in one column.
    for (size_t k = 0; k < lines.size();) {
        auto trailing = [&](size_t j) { return !lines[j].code.empty() && lines[j].comment; };
        if (!trailing(k)) {
            ++k;
            continue;
        }
        size_t end = k, column = 0;
        while (end < lines.size() && trailing(end)) {
            // The widest line sets the column, with two spaces before the comment: for lines of 20
            // and 14 characters both comments start at column 22, after 2 and 8 spaces.
            column = std::max(column, lines[end].indent + lines[end].text.size());
            ++end;
        }
        for (size_t j = k; j < end; ++j)
            lines[j].text.append(column - lines[j].indent - lines[j].text.size() + 2, ' ');
        k = end;
    }
    std::string out;
    bool blank = true;  // no blank lines at the start
    for (const Line& l : lines) {
        if (l.code.empty() && !l.comment) {
            // Only the first blank line of a group is written.
            if (!blank) out += '\n';
            blank = true;
            continue;
        }
        blank = false;
        std::string line(static_cast<size_t>(l.indent), ' ');
        line += l.text;
        if (l.comment) line += l.comment->text;
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        out += line + '\n';
    }
    while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
    // Ends in exactly one line break, or is empty if the text has neither code nor comments.
    return out;
}
