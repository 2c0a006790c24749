/*
 * Recursive-descent parser that turns the tokens of a map file, or of a lone expression, into an
 * AST. Run walks the statements, tracks the open section and passes each statement to the method
 * for its keyword, which fills the map or the current AstCard and calls ParseExpr for rules.
 * Expressions descend from ParseCoalesce, which binds loosest, to ParsePrimary; Node, Adopt and
 * Binary record spans and depth on the way back. A failed statement throws SkipStatement to Run,
 * which marks the damage and resumes at the next statement. The methods share the cursor i_.
 */
#include "platapi/lang/parser.h"

#include "platapi/io/format.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace zelengine {

// Neg and Sub share the text "-", so the text alone does not tell the unary operator from the
// binary one. The switch has no default, which lets compilers warn when a new Op lacks a case; the
// return after it covers values outside the enum.
const char* OpText(Op op) {
    switch (op) {
        case Op::None: return "";
        case Op::Neg: return "-";
        case Op::Not: return "not";
        case Op::Add: return "+";
        case Op::Sub: return "-";
        case Op::Mul: return "*";
        case Op::Div: return "/";
        case Op::Mod: return "%";
        case Op::Concat: return "&";
        case Op::Eq: return "=";
        case Op::Ne: return "!=";
        case Op::Lt: return "<";
        case Op::Le: return "<=";
        case Op::Gt: return ">";
        case Op::Ge: return ">=";
        case Op::And: return "and";
        case Op::Or: return "or";
        case Op::Coalesce: return "??";
    }
    return "";
}

// The words that start a statement inside a card. They feed the spelling hints and
// MayDeclareField, so a new card statement needs its word here as well as a branch in
// ParseCardStatement.
const std::vector<std::string>& CardKeywords() {
    static const std::vector<std::string> words = {"adapter", "format", "field",  "key",    "from",   "rejects",
                                                   "where",   "group",  "order",  "header", "trailer", "partition"};
    return words;
}

namespace {

const std::vector<std::string>& SectionKeywords() {
    static const std::vector<std::string> words = {"map", "options", "input", "output"};
    return words;
}

// Reserved words can be names only in backquotes. The comparison is case-sensitive. Words such as
// `by`, `on`, `of`, `asc` and `where` are not in the list: the parser recognises them by their
// place, so they can still name a field.
bool IsReserved(const std::string& word) {
    static const char* const reserved[] = {"and", "or", "not", "if", "then", "else", "true", "false", "null", "in",
                                           "is"};
    for (const char* r : reserved) {
        if (word == r) return true;
    }
    return false;
}

// Thrown after an error was reported: the statement is skipped.
struct SkipStatement {};

// One Parser serves one pass over one token list. A statement method starts with the cursor on the
// statement's first token and, when it succeeds, leaves it on the Newline or End; an expression
// method leaves it on the first token it does not use. References to tokens stay valid throughout,
// because the list is const and held by reference.
class Parser {
public:
    // `tokens` must not be empty, since Peek falls back to back() and Take computes size() - 1;
    // the End token that Tokenize appends ensures this. `diags` should be the object the lexer
    // reported to, because an Error token is skipped without a second message.
    Parser(std::string_view src, const std::vector<Token>& tokens, Diagnostics& diags)
        : src_(src), toks_(tokens), diags_(diags) {}

    // One expression and nothing after it (newlines aside).
    std::unique_ptr<AstExpr> RunExpression() {
        try {
            while (Peek().kind == TokenKind::Newline) Take();
            if (Peek().kind == TokenKind::End) Fail(Peek().pos, "an expression is expected");
            std::unique_ptr<AstExpr> e = ParseExpr();
            while (Peek().kind == TokenKind::Newline) Take();
            if (Peek().kind != TokenKind::End) Unexpected("the end of the expression");
            return e;
        } catch (const SkipStatement&) {
            // Null means that an error was reported, here or by the lexer.
            return nullptr;
        }
    }

    AstMap Run() {
        AstMap map;
        // Lost: after a misspelt section keyword, whose statements belong to no
        // section and are passed over until the next section starts.
        enum class Section { None, Options, Card, Lost } section = Section::None;
        // The missing 'map' is reported for the first statement alone. After that, sections are
        // parsed as usual, and loose statements ahead of any section are passed over in silence.
        bool warnedStart = false;
        bool started = false;  // a 'map' statement was read, also one that failed
        while (Peek().kind != TokenKind::End) {
            if (Peek().kind == TokenKind::Newline) {
                ++i_;
                continue;
            }
            // Kept for the error path, which judges by the statement's first token what may have
            // been lost.
            size_t first = i_;
            try {
                const Token& t = Peek();
                if (t.kind == TokenKind::Ident && t.text == "map") {
                    // Set before parsing, so that a 'map' statement that fails is not also
                    // reported as missing.
                    started = true;
                    ParseMapStatement(map);
                } else if (!started && !warnedStart) {
                    warnedStart = true;
                    Fail(t.pos, "a map file starts with 'map <name>'");
                } else if (t.kind == TokenKind::Ident && t.text == "options") {
                    if (map.hasOptions) {
                        Fail(t.pos, "second 'options' section (the first is at " + At(map.optionsPos) + ")");
                    }
                    map.hasOptions = true;
                    map.optionsPos = t.pos;
                    ++i_;
                    ExpectEnd("after 'options'");
                    section = Section::Options;
                } else if (t.kind == TokenKind::Ident && (t.text == "input" || t.text == "output")) {
                    // The card is added and made current before its first line is parsed. If that
                    // line fails, the handler below then marks this card and not the one before,
                    // and the statements that follow are still checked as part of it.
                    map.cards.emplace_back();
                    section = Section::Card;
                    ParseCardStart(map.cards.back());
                } else if (section == Section::Options) {
                    ParseOptionStatement(map);
                } else if (section == Section::Card) {
                    ParseCardStatement(map.cards.back());
                } else if (section == Section::Lost) {
                    Skip();
                } else if (started) {
                    UnknownSection(t);
                } else {
                    Skip();
                }
            } catch (const SkipStatement&) {
                map.damaged = true;
                if (lostSection_) {
                    // Cleared for the next statement. Without the Lost state, the lines after a
                    // misspelt `output B` would be added to whatever section came before, for
                    // example as fields of card A.
                    lostSection_ = false;
                    section = Section::Lost;
                } else if (section == Section::Card && !map.cards.empty()) {
                    AstCard& card = map.cards.back();
                    card.damaged = true;
                    if (MayDeclareField(first)) card.fieldsDamaged = true;
                    // A format statement that failed was reported where it stands; so
                    // was a card's first line, and the card is not read further.
                    const Token& lost = toks_[first];
                    if (IsWord(lost, "format") || IsWord(lost, "input") || IsWord(lost, "output"))
                        card.formatLost = true;
                }
                // The error may have been thrown anywhere in the statement, so the cursor first
                // has to reach its end.
                Skip();
            }
            if (i_ == first) ++i_;  // never loop on one token
        }
        if (!started && !warnedStart) diags_.Error(SourcePos{1, 1}, "a map file starts with 'map <name>'");
        // Lexical errors can lie in places that raised no SkipStatement, and the message above is
        // reported without one; this marks the map as damaged for those too.
        if (diags_.HasErrors()) map.damaged = true;
        return map;
    }

private:
    // ---- tokens ----
    const Token& Peek(size_t ahead = 0) const {
        // Past the end, the last token is returned, so lookahead such as Peek(2) needs no bounds
        // check at the call.
        size_t k = i_ + ahead;
        return k < toks_.size() ? toks_[k] : toks_.back();
    }
    const Token& Take() {
        const Token& t = Peek();
        // Stays on the last token, so the index remains valid. The bare ++i_ used elsewhere relies
        // on the current token having been checked first, so that it is not End.
        if (i_ < toks_.size() - 1) ++i_;
        return t;
    }
    bool IsWord(const Token& t, const char* word) const { return t.kind == TokenKind::Ident && t.text == word; }
    bool AtEnd() const { return Peek().kind == TokenKind::Newline || Peek().kind == TokenKind::End; }

    // Whether the statement at token `first`, which did not parse, may have
    // been meant to declare a field: a `field` statement, or a word that is
    // neither a setting nor another statement (or a misspelling of one).
    bool MayDeclareField(size_t first) const {
        if (first >= toks_.size()) return true;
        const Token& t = toks_[first];
        // Without a leading word there is no telling what was meant, so a lost field is assumed.
        if (t.kind != TokenKind::Ident) return true;
        if (t.text == "field") return true;
        if (first + 1 < toks_.size() && toks_[first + 1].kind == TokenKind::Eq) return false;  // a setting
        std::vector<std::string> words = CardKeywords();
        words.insert(words.end(), SectionKeywords().begin(), SectionKeywords().end());
        if (std::find(words.begin(), words.end(), t.text) != words.end()) return false;
        std::string meant = ClosestName(t.text, words);
        // A word near no keyword counts as a possible field, and so does one nearest to `field`. A
        // word nearest to another keyword, such as `format`, does not.
        return meant.empty() || meant == "field";
    }

    // Skips the rest of the statement.
    void Skip() {
        while (!AtEnd()) ++i_;
    }

    // A statement that starts with a misspelt section keyword: reports it and
    // leaves the statements after it to no section.
    [[noreturn]] void FailSection(SourcePos pos, std::string message) {
        // Has to be set before the throw, since Run's handler reads it to choose the next section.
        lostSection_ = true;
        Fail(pos, std::move(message));
    }
    [[noreturn]] void Fail(SourcePos pos, std::string message) {
        // The report comes before the throw: whoever catches SkipStatement takes the error as
        // already reported and adds no message.
        diags_.Error(pos, std::move(message));
        throw SkipStatement();
    }
    // An error at the current token, unless the lexer already reported one there.
    [[noreturn]] void Unexpected(const std::string& expected) {
        const Token& t = Peek();
        if (t.kind == TokenKind::Error) throw SkipStatement();
        Fail(t.pos, "expected " + expected + ", found " + Describe(t));
    }

    static std::string Describe(const Token& t) {
        switch (t.kind) {
            case TokenKind::Ident: return "'" + t.text + "'";
            case TokenKind::QuotedIdent: return "`" + t.text + "`";
            case TokenKind::Integer:
            case TokenKind::Decimal: return "number " + t.text;
            case TokenKind::String: return "text \"" + Shorten(t.text) + "\"";
            case TokenKind::Position: return "'" + t.text + "'";
            default: return TokenKindName(t.kind);
        }
    }
    // The first 20 characters of a text for a message, control characters as '?'.
    static std::string Shorten(const std::string& s) {
        std::string out;
        size_t characters = 0;
        for (char c : s) {
            unsigned char b = static_cast<unsigned char>(c);
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut falls in front of
            // a starting byte and does not split a character. A text of 20 characters is returned
            // whole; the 21st starting byte finds the count at 20 and ends the result with "...".
            bool starts = (b & 0xC0) != 0x80;
            if (starts && characters++ == 20) return out + "...";
            out += b < 0x20 ? '?' : c;
        }
        return out;
    }
    static std::string At(SourcePos p) { return std::to_string(p.line) + ":" + std::to_string(p.column); }

    void ExpectEnd(const std::string& context) {
        if (AtEnd()) return;
        Unexpected("end of line " + context);
    }

    // A name: a plain identifier that is not reserved, or a backquoted one.
    std::string ExpectName(const std::string& what, SourcePos* pos = nullptr) {
        const Token& t = Peek();
        // A backquoted token is taken without the reserved-word test, which is how a field can be
        // called `in`.
        if (t.kind == TokenKind::QuotedIdent || (t.kind == TokenKind::Ident && !IsReserved(t.text))) {
            if (pos) *pos = t.pos;
            return Take().text;
        }
        if (t.kind == TokenKind::Ident) {
            Fail(t.pos, "'" + t.text + "' is a reserved word; write `" + t.text + "` to use it as " + what);
        }
        Unexpected(what);
    }

    // Both bounds are inclusive. A minus sign is a token of its own, so `-1` is refused as not
    // being a number at all rather than as out of range. The cursor moves only on success, and
    // `pos` may be null.
    int64_t ExpectCount(const std::string& what, SourcePos* pos, int64_t min, int64_t max) {
        const Token& t = Peek();
        if (t.kind != TokenKind::Integer) Unexpected(what);
        int64_t v = 0;
        if (!ParseInt(t.text, v) || v < min || v > max) {
            Fail(t.pos, what + " must be " + std::to_string(min) + " to " + std::to_string(max) + ", not " + t.text);
        }
        if (pos) *pos = t.pos;
        ++i_;
        return v;
    }

    static bool ParseInt(const std::string& digits, int64_t& out) {
        uint64_t v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            unsigned d = static_cast<unsigned>(c - '0');
            // Tests before multiplying, so v never overflows. For 9223372036854775807 the last
            // step has v = 922337203685477580 and d = 7, and (max - 7) / 10 is that same v, so it
            // passes. With a last digit of 8 the quotient is one smaller and the number is
            // refused.
            if (v > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - d) / 10) return false;
            v = v * 10 + d;
        }
        out = static_cast<int64_t>(v);
        return !digits.empty();
    }

    // ---- sections ----
    void ParseMapStatement(AstMap& map) {
        const Token& kw = Take();
        // hasName is set only after the name has passed its checks, so a 'map' statement with a
        // bad name does not turn a later good one into a second.
        if (map.hasName) Fail(kw.pos, "second 'map' statement (the map is named at " + At(map.pos) + ")");
        std::string name;
        if (Peek().kind == TokenKind::String) {
            name = Take().text;
        } else {
            name = ExpectName("the map's name");
        }
        // A name in double quotes can be empty, unlike an identifier.
        if (name.empty()) Fail(kw.pos, "the map's name is empty");
        // Counts code points, not bytes: 200 two-byte characters take 400 bytes and still pass the
        // limit of 256.
        if (CharacterCount(name) > LanguageLimits::kMaxMapNameLength) {
            Fail(kw.pos, "the map's name is longer than " + std::to_string(LanguageLimits::kMaxMapNameLength) +
                             " characters");
        }
        map.hasName = true;
        map.name = name;
        map.pos = kw.pos;
        ExpectEnd("after the map's name");
    }

    void UnknownSection(const Token& t) {
        if (t.kind == TokenKind::Ident) {
            std::string hint = DidYouMean(t.text, SectionKeywords());
            if (hint.empty()) hint = " (sections are 'options', 'input <card>' and 'output <card>')";
            // Reached while no section is open. Even a word that resembles no section keyword goes
            // through FailSection, so the statements below it are passed over instead of being
            // reported one by one.
            FailSection(t.pos, "unknown section '" + t.text + "'" + hint);
        }
        Unexpected("a section ('options', 'input <card>' or 'output <card>')");
    }

    void ParseOptionStatement(AstMap& map) {
        const Token& t = Peek();
        if (t.kind == TokenKind::Ident && Peek(1).kind == TokenKind::Eq) {
            map.options.push_back(ParseSetting());
            return;
        }
        if (t.kind == TokenKind::Ident) {
            std::string hint = DidYouMean(t.text, SectionKeywords());
            // A word close to a section keyword is taken for the start of a section; the lines
            // below it would otherwise be read as options.
            if (!hint.empty()) FailSection(t.pos, "unknown statement '" + t.text + "'" + hint);
            Fail(t.pos, "options hold settings such as 'AuditSwitch = 1', not '" + t.text + "'");
        }
        Unexpected("a setting such as 'AuditSwitch = 1'");
    }

    // The caller has checked that the cursor is on a name followed by '='. The value is a single
    // literal, not an expression: a text, a whole number with an optional minus, or true and
    // false, stored as 1 and 0. `X = -5` reaches the Integer case through two tokens and stores
    // -5. Whether the setting exists is not examined here.
    AstSetting ParseSetting() {
        AstSetting s;
        const Token& name = Take();
        s.name = name.text;
        s.pos = name.pos;
        ++i_;  // '='
        const Token& v = Peek();
        s.valuePos = v.pos;
        if (v.kind == TokenKind::String) {
            s.isText = true;
            s.text = Take().text;
        } else if (v.kind == TokenKind::Integer || (v.kind == TokenKind::Minus && Peek(1).kind == TokenKind::Integer)) {
            bool negative = v.kind == TokenKind::Minus;
            if (negative) ++i_;
            const Token& digits = Take();
            int64_t n = 0;
            // The magnitude is limited to 2^40 = 1099511627776 before the sign is applied, so the
            // range is symmetric and the negation cannot overflow.
            if (!ParseInt(digits.text, n) || n > (int64_t{1} << 40)) {
                Fail(v.pos, "value of " + s.name + " is too large: " + (negative ? "-" : "") + digits.text);
            }
            s.integer = negative ? -n : n;
        } else if (IsWord(v, "true") || IsWord(v, "false")) {
            s.integer = v.text == "true" ? 1 : 0;
            ++i_;
        } else if (v.kind == TokenKind::Decimal) {
            Fail(v.pos, "value of " + s.name + " must be a whole number or a text, not " + v.text);
        } else {
            Unexpected("a value for " + s.name + " (a number, a text in double quotes, true or false)");
        }
        ExpectEnd("after the value of " + s.name);
        return s;
    }

    void ParseCardStart(AstCard& card) {
        const Token& kw = Take();
        // Run calls this for `input` and `output` alone, so false means output.
        card.input = kw.text == "input";
        card.pos = kw.pos;
        card.name = ExpectName("the card's name", &card.namePos);
        ExpectEnd("after the card's name");
    }

    void ParseCardStatement(AstCard& card) {
        const Token& t = Peek();
        // (A name token is never empty.)
        if (t.kind == TokenKind::Ident && Peek(1).kind == TokenKind::Eq && !card.input &&
            std::islower(static_cast<unsigned char>(t.text[0])) && Peek(2).kind != TokenKind::Integer &&
            Peek(2).kind != TokenKind::String) {
            // In an output card, a lowercase name with '=' and a value that does not start with a
            // number or a text is taken for a field rule without its keyword. `total = a + b` ends
            // here, while `total = 5` continues below as a setting.
            Fail(t.pos, "a field rule starts with 'field': write 'field " + t.text + " = ...'");
        }
        // Tested before the keywords, so `key = 1` is a setting and not a key statement.
        if (t.kind == TokenKind::Ident && Peek(1).kind == TokenKind::Eq) {
            card.settings.push_back(ParseSetting());
            return;
        }
        if (t.kind != TokenKind::Ident) Unexpected("a card statement such as 'adapter', 'format' or 'field'");
        // Refers into the token list, so it is still valid for the message after ParseClauses has
        // moved the cursor.
        const std::string& w = t.text;
        if (w == "adapter") return ParseAdapter(card);
        if (w == "format") return ParseFormat(card);
        if (w == "field") return ParseField(card);
        if (w == "key") return ParseKey(card);
        if (w == "partition") return ParsePartition(card);
        if (w == "from") return ParseFrom(card);
        if (w == "rejects") return ParseRejects(card);
        if (w == "where" || w == "group" || w == "order") {
            // The keyword is left unread, because ParseClauses picks the clause by it. Further
            // clauses may follow on the same line.
            ParseClauses(card);
            ExpectEnd("after the " + w + " clause");
            return;
        }
        if (w == "header" || w == "trailer") return ParseHeaderTrailer(card);
        std::vector<std::string> words = CardKeywords();
        words.insert(words.end(), SectionKeywords().begin(), SectionKeywords().end());
        std::string hint = DidYouMean(w, words);
        // If the section keywords alone give the same hint, the closest word is a section keyword,
        // and the lines below belong to that section rather than to this card.
        if (!hint.empty() && hint == DidYouMean(w, SectionKeywords()))
            FailSection(t.pos, "unknown statement '" + w + "'" + hint);
        if (!hint.empty()) Fail(t.pos, "unknown statement '" + w + "'" + hint);
        // A capital letter with no '=' after the word is taken for a setting whose value was
        // forgotten.
        if (std::isupper(static_cast<unsigned char>(w[0]))) {
            Fail(t.pos, "a setting needs a value: '" + w + " = <value>'");
        }
        Fail(t.pos, "unknown statement '" + w + "' in card " + card.name);
    }

    // Sets the flag before the rest of the statement is parsed, so a statement that fails later
    // still counts as the card's one. The caller takes the flag back where nothing usable was
    // read.
    void Once(bool& flag, const Token& kw, const std::string& what) {
        if (flag) Fail(kw.pos, "card already has " + what);
        flag = true;
    }

    void ParseAdapter(AstCard& card) {
        const Token& kw = Take();
        Once(card.hasAdapter, kw, "an adapter");
        const Token& name = Peek();
        if (name.kind != TokenKind::Ident && name.kind != TokenKind::QuotedIdent && name.kind != TokenKind::String) {
            // With no name read, the card still has no adapter, so a later adapter statement must
            // not be refused as a second.
            card.hasAdapter = false;
            Unexpected("the adapter's name, e.g. FILE");
        }
        card.adapter = Take().text;
        card.adapterPos = name.pos;
        if (Peek().kind == TokenKind::String) {
            // Tells an empty command line, written as "", from one that is not given.
            card.hasCommandLine = true;
            card.commandPos = Peek().pos;
            card.commandLine = Take().text;
        }
        ExpectEnd("after the adapter's command line");
    }

    void ParseFormat(AstCard& card) {
        const Token& kw = Take();
        Once(card.hasFormat, kw, "a format");
        AstFormat& f = card.format;
        f.pos = kw.pos;
        const Token& kind = Peek();
        if (kind.kind != TokenKind::Ident) {
            card.hasFormat = false;
            Unexpected("a format (csv, delimited, fixed, lines, whole, json or xml)");
        }
        f.kind = Take().text;
        f.kindPos = kind.pos;
        while (!AtEnd()) {
            const Token& o = Peek();
            if (o.kind != TokenKind::Ident) Unexpected("a format option such as 'header' or 'separator \";\"'");
            AstFormatOption opt;
            opt.name = Take().text;
            opt.pos = o.pos;
            const Token& v = Peek();
            const FormatDef* format = FindFormat(f.kind);
            // An unknown format or option gives a null `def`. A word after the option is then not
            // its value but is read as the next option on the following pass.
            const FormatOptionDef* def = format ? format->Option(opt.name) : nullptr;
            if (v.kind == TokenKind::String) {
                opt.hasValue = true;
                opt.isText = true;
                opt.text = Take().text;
                opt.valuePos = v.pos;
            } else if (def && def->value == OptionValue::Word && v.kind == TokenKind::Ident && !AtEnd()) {
                opt.hasValue = true;  // a word: `ragged pad`
                opt.text = v.text;
                opt.valuePos = v.pos;
                ++i_;
            } else if (v.kind == TokenKind::Integer) {
                opt.hasValue = true;
                opt.valuePos = v.pos;
                // A number goes into opt.number, and the cursor moves past it once it is known to
                // fit.
                if (!ParseInt(v.text, opt.number)) Fail(v.pos, "number too large: " + v.text);
                ++i_;
            }
            f.options.push_back(std::move(opt));
        }
    }

    void ParseType(AstType& type) {
        const Token& t = Take();
        type.keyword = t.text;
        type.pos = t.pos;
        if (type.keyword == "decimal" && Peek().kind == TokenKind::LParen) {
            ++i_;
            // decimal(12,2) gives precision 12 and scale 2, and decimal(12) gives scale 0. A bare
            // `decimal` skips this block and leaves both at their defaults.
            type.precision = static_cast<int>(ExpectCount("the precision", nullptr, 1, 38));
            if (Peek().kind == TokenKind::Comma) {
                ++i_;
                type.scale = static_cast<int>(ExpectCount("the scale", nullptr, 0, 38));
            } else {
                type.scale = 0;
            }
            if (Peek().kind != TokenKind::RParen) Unexpected("')' after the decimal's precision and scale");
            ++i_;
        }
        // A text directly after the type is its pattern. It is accepted after any type word; this
        // method does not look at what it says.
        if (Peek().kind == TokenKind::String) {
            type.hasPattern = true;
            type.patternPos = Peek().pos;
            type.pattern = Take().text;
        }
    }

    // The same words stand in ParseField's hint list and in its message, so a new type has to be
    // added in all three places.
    static bool IsTypeWord(const std::string& w) {
        return w == "text" || w == "integer" || w == "decimal" || w == "date" || w == "time" || w == "datetime" ||
               w == "binary";
    }

    void ParseField(AstCard& card) {
        const Token& kw = Take();
        // Built as a local and added to the card in the last step, so a statement that fails
        // leaves no half-filled field behind. The type, position, width and column may come in any
        // order between the name and '='.
        AstField f;
        f.pos = kw.pos;
        f.begin = kw.offset;
        if (Peek().kind == TokenKind::String) {
            // A name that is any text: `field "Cost Total $" = ...`.
            const Token& n = Take();
            f.namePos = n.pos;
            f.name = n.text;
            if (f.name.empty()) Fail(n.pos, "the field's name is empty; an empty header name is read with 'column \"\"'");
            // A text literal can hold characters that a plain identifier cannot, so this form of
            // the name gets its own checks.
            if (!IsNameText(f.name))
                Fail(n.pos, "a field's name is UTF-8 text without control characters or backquotes");
            if (CharacterCount(f.name) > LanguageLimits::kMaxNameLength)
                Fail(n.pos, "name is longer than " + std::to_string(LanguageLimits::kMaxNameLength) + " characters");
        } else {
            f.name = ExpectName("the field's name", &f.namePos);
        }
        while (!AtEnd() && Peek().kind != TokenKind::Eq) {
            const Token& t = Peek();
            if (t.kind != TokenKind::Ident) Unexpected("a field type, 'at', 'width', 'column' or '='");
            if (t.text == "column") {
                if (f.hasColumn) Fail(t.pos, "field " + f.name + " already has a column");
                ++i_;
                const Token& v = Peek();
                f.columnPos = v.pos;
                if (v.kind == TokenKind::String) {
                    // The text may be empty, for a column whose header is empty. That is why
                    // hasColumn, not columnName, records that a column was given.
                    f.columnName = Take().text;
                } else if (v.kind == TokenKind::Integer) {
                    // Columns count from 1, up to 2^24 = 16777216.
                    f.columnNumber = ExpectCount("the column's number", nullptr, 1, 1 << 24);
                } else {
                    Unexpected("the column's header text in double quotes, or its number");
                }
                f.hasColumn = true;
            } else if (t.text == "at") {
                // Positions start at 1, so 0 can stand for "not given" without a separate flag.
                // The same holds for the width.
                if (f.at) Fail(t.pos, "field " + f.name + " already has a position");
                ++i_;
                f.at = ExpectCount("the field's position", &f.atPos, 1, 1 << 24);
            } else if (t.text == "width") {
                if (f.width) Fail(t.pos, "field " + f.name + " already has a width");
                ++i_;
                f.width = ExpectCount("the field's width", &f.widthPos, 1, 1 << 24);
            } else if (IsTypeWord(t.text)) {
                if (f.hasType) Fail(t.pos, "field " + f.name + " already has a type");
                f.hasType = true;
                ParseType(f.type);
            } else {
                static const std::vector<std::string> words = {"text", "integer", "decimal", "date", "time",
                                                               "datetime", "binary", "at", "width", "column"};
                std::string hint = DidYouMean(t.text, words);
                if (hint.empty()) hint = " (types are text, integer, decimal(p,s), date, time, datetime, binary)";
                Fail(t.pos, "unknown field type '" + t.text + "'" + hint);
            }
        }
        if (Peek().kind == TokenKind::Eq) {
            ++i_;
            f.expr = ParseExpr();
        }
        // Taken while the cursor is just past the last token of the rule, so the span runs from
        // the `field` keyword to the end of the rule, without trailing blanks.
        f.end = PrevEnd();
        ExpectEnd("after the field");
        card.fields.push_back(std::move(f));
    }

    // End offset of the token before the current one.
    size_t PrevEnd() const {
        if (i_ == 0) return 0;
        // The end is exclusive: a token at offset 10 with length 3 gives 13.
        const Token& p = toks_[i_ - 1];
        return p.offset + p.length;
    }

    void ParseKey(AstCard& card) {
        const Token& kw = Take();
        Once(card.hasKey, kw, "a key");
        card.key.pos = kw.pos;
        do {
            // On the first pass the list is empty and there is no comma. On later passes the loop
            // condition has just seen one.
            if (!card.key.fields.empty()) ++i_;  // ','
            SourcePos p;
            std::string name = ExpectName("the key's field", &p);
            card.key.fields.emplace_back(name, p);
            if (card.key.fields.size() > LanguageLimits::kMaxListItems) Fail(p, "key has too many fields");
        } while (Peek().kind == TokenKind::Comma);
        if (IsWord(Peek(), "on")) {
            ++i_;
            if (!IsWord(Peek(), "duplicate")) Unexpected("'duplicate' after 'on'");
            ++i_;
            const Token& w = Peek();
            if (w.kind != TokenKind::Ident) Unexpected("what to do on a duplicate key (error, first, last or reject)");
            // The word is stored as written, together with its position; it is not compared with
            // the four choices here.
            card.key.onDuplicate = Take().text;
            card.key.duplicatePos = w.pos;
        }
        ExpectEnd("after the key");
    }

    // partition by FIELD[, FIELD...]
    void ParsePartition(AstCard& card) {
        const Token& kw = Take();
        Once(card.hasPartition, kw, "a partition key");
        card.partition.pos = kw.pos;
        if (!IsWord(Peek(), "by")) Unexpected("'by' after 'partition'");
        ++i_;
        do {
            // Same scheme as in ParseKey: a non-empty list means that the cursor is on a comma.
            if (!card.partition.fields.empty()) ++i_;  // ','
            SourcePos p;
            std::string name = ExpectName("the partition key's field", &p);
            card.partition.fields.emplace_back(name, p);
            if (card.partition.fields.size() > LanguageLimits::kMaxListItems) Fail(p, "partition key has too many fields");
        } while (Peek().kind == TokenKind::Comma);
        ExpectEnd("after the partition key");
    }

    void ParseFrom(AstCard& card) {
        const Token& kw = Take();
        // A card has one source, so `from` and `rejects` exclude each other in whichever order
        // they come. hasFrom is set after the name was read, so a `from` without a valid name does
        // not block a later one.
        if (card.hasFrom) Fail(kw.pos, "card already takes its records from " + card.from);
        if (card.hasRejects) Fail(kw.pos, "card already holds the rejects of " + card.rejectsOf);
        card.from = ExpectName("the input card's name", &card.fromNamePos);
        card.hasFrom = true;
        card.fromPos = kw.pos;
        ParseClauses(card);
        ExpectEnd("after the from clause");
    }

    void ParseRejects(AstCard& card) {
        const Token& kw = Take();
        if (card.hasRejects) Fail(kw.pos, "card already holds the rejects of " + card.rejectsOf);
        if (card.hasFrom) Fail(kw.pos, "card already takes its records from " + card.from);
        if (!IsWord(Peek(), "of")) Unexpected("'of' after 'rejects'");
        ++i_;
        card.rejectsOf = ExpectName("the input card's name", &card.rejectsNamePos);
        card.hasRejects = true;
        card.rejectsPos = kw.pos;
        // Lets the clauses follow on the same line, as in ParseFrom.
        ParseClauses(card);
        ExpectEnd("after the rejects clause");
    }

    // where ..., group by ..., order by ... in any order, each once.
    void ParseClauses(AstCard& card) {
        // The flags are kept on the card and not in this call, so a `where` after `from` and
        // another on a line of its own are recognised as two.
        while (!AtEnd()) {
            const Token& t = Peek();
            if (IsWord(t, "where")) {
                if (card.hasWhere) Fail(t.pos, "card already has a where clause (at " + At(card.where.pos) + ")");
                ++i_;
                card.where.pos = t.pos;
                // The span of a where clause includes its keyword, while the spans of group and
                // order keys start at the key's own expression.
                card.where.begin = t.offset;
                card.where.expr = ParseExpr();
                card.where.end = PrevEnd();
                card.hasWhere = true;
            } else if (IsWord(t, "group")) {
                if (card.hasGroup) Fail(t.pos, "card already has a group by clause (at " + At(card.groupPos) + ")");
                ++i_;
                if (!IsWord(Peek(), "by")) Unexpected("'by' after 'group'");
                ++i_;
                card.hasGroup = true;
                card.groupPos = t.pos;
                do {
                    // hasGroup was false on entry, so the list starts out empty, and a non-empty
                    // list means that a comma is waiting to be passed.
                    if (!card.groupBy.empty()) ++i_;
                    AstRule r;
                    r.pos = Peek().pos;
                    r.begin = Peek().offset;
                    r.expr = ParseExpr();
                    r.end = PrevEnd();
                    card.groupBy.push_back(std::move(r));
                    if (card.groupBy.size() > LanguageLimits::kMaxListItems) Fail(t.pos, "too many group keys");
                } while (Peek().kind == TokenKind::Comma);
            } else if (IsWord(t, "order")) {
                if (card.hasOrder) Fail(t.pos, "card already has an order by clause (at " + At(card.orderPos) + ")");
                ++i_;
                if (!IsWord(Peek(), "by")) Unexpected("'by' after 'order'");
                ++i_;
                card.hasOrder = true;
                card.orderPos = t.pos;
                do {
                    if (!card.orderBy.empty()) ++i_;
                    AstRule r;
                    r.pos = Peek().pos;
                    r.begin = Peek().offset;
                    r.expr = ParseExpr();
                    r.end = PrevEnd();
                    // `asc` and `desc` are ordinary names, and an expression ends in front of a
                    // second name. `order by a desc` therefore sorts by a in descending order,
                    // while `order by desc` sorts by a field called desc.
                    if (IsWord(Peek(), "asc") || IsWord(Peek(), "desc")) {
                        r.descending = Take().text == "desc";
                        // Extends the span over the direction word.
                        r.end = PrevEnd();
                    }
                    card.orderBy.push_back(std::move(r));
                    if (card.orderBy.size() > LanguageLimits::kMaxListItems) Fail(t.pos, "too many order keys");
                } while (Peek().kind == TokenKind::Comma);
            } else {
                Unexpected("'where', 'group by', 'order by' or end of line");
            }
        }
    }

    void ParseHeaderTrailer(AstCard& card) {
        const Token& kw = Take();
        bool header = kw.text == "header";
        // The two references let one body serve both statements. The flag is set only once the
        // expression has parsed, while the rule's position is already written by then.
        bool& has = header ? card.hasHeader : card.hasTrailer;
        AstRule& rule = header ? card.header : card.trailer;
        if (has) Fail(kw.pos, "card already has a " + kw.text + " (at " + At(rule.pos) + ")");
        rule.pos = kw.pos;
        rule.begin = kw.offset;
        rule.expr = ParseExpr();
        rule.end = PrevEnd();
        has = true;
        ExpectEnd("after the " + kw.text);
    }

    // ---- expressions ----
    using ExprPtr = std::unique_ptr<AstExpr>;

    // The span starts as that of one token; Adopt widens it as operands are attached.
    ExprPtr Node(AstExprKind kind, const Token& at) {
        auto e = std::make_unique<AstExpr>();
        e->kind = kind;
        e->pos = at.pos;
        e->begin = at.offset;
        e->end = at.offset + at.length;
        return e;
    }

    // Adds a child, keeping the span and depth; fails past the depth limit.
    void Adopt(AstExpr& parent, ExprPtr kid) {
        // For `a + bc` at offset 0, the node starts with the span 2 to 3 of the operator. Adopting
        // `a` (0 to 1) and `bc` (4 to 6) makes it 0 to 6.
        parent.begin = std::min(parent.begin, kid->begin);
        parent.end = std::max(parent.end, kid->end);
        parent.depth = std::max(parent.depth, kid->depth + 1);
        // Chains such as `1 + 1 + 1` are parsed in a loop, but each operator pushes the earlier
        // result one level down, so the tree can grow deep without the parser recursing.
        // DepthGuard does not see that. The limit here also bounds recursive walks over the tree,
        // including its destruction.
        if (parent.depth > LanguageLimits::kMaxDepth) {
            Fail(parent.pos, "expression is nested deeper than " + std::to_string(LanguageLimits::kMaxDepth) +
                                 " levels");
        }
        parent.kids.push_back(std::move(kid));
    }

    ExprPtr Binary(Op op, const Token& at, ExprPtr a, ExprPtr b) {
        auto e = Node(AstExprKind::Binary, at);
        e->op = op;
        // Messages about the expression then point at its start, not at the operator.
        e->pos = a->pos;
        Adopt(*e, std::move(a));
        Adopt(*e, std::move(b));
        return e;
    }

    // Bounds the recursion of the parser itself, which the tree's depth does not show: parentheses
    // make no node, yet each '(' leads to another ParseExpr. Without this, a long run of '(' could
    // exhaust the stack.
    struct DepthGuard {
        Parser& p;
        explicit DepthGuard(Parser& parser, SourcePos pos) : p(parser) {
            if (++p.depth_ > LanguageLimits::kMaxDepth) {
                p.Fail(pos, "expression is nested deeper than " + std::to_string(LanguageLimits::kMaxDepth) +
                                " levels");
            }
        }
        ~DepthGuard() { --p.depth_; }
    };

    // The entry for a full expression, also for nested ones in parentheses, arguments, lists and
    // `if` branches, so each such level passes the guard.
    ExprPtr ParseExpr() {
        DepthGuard guard(*this, Peek().pos);
        return ParseCoalesce();
    }

    ExprPtr ParseCoalesce() {
        ExprPtr left = ParseOr();
        if (Peek().kind == TokenKind::Coalesce) {
            const Token& op = Take();
            ExprPtr right = ParseExpr();  // right-associative
            return Binary(Op::Coalesce, op, std::move(left), std::move(right));
        }
        return left;
    }

    // The loop groups to the left: `a or b or c` becomes (a or b) or c. Operands come from
    // ParseAnd, so `a or b and c` is a or (b and c).
    ExprPtr ParseOr() {
        ExprPtr left = ParseAnd();
        while (IsWord(Peek(), "or")) {
            const Token& op = Take();
            left = Binary(Op::Or, op, std::move(left), ParseAnd());
        }
        return left;
    }

    ExprPtr ParseAnd() {
        ExprPtr left = ParseNot();
        while (IsWord(Peek(), "and")) {
            const Token& op = Take();
            left = Binary(Op::And, op, std::move(left), ParseNot());
        }
        return left;
    }

    // `not` stands above comparisons and below `and`: `not a = b and c` is (not (a = b)) and c. It
    // calls itself for `not not x`, which is why it needs a guard of its own.
    ExprPtr ParseNot() {
        if (IsWord(Peek(), "not")) {
            const Token& op = Take();
            DepthGuard guard(*this, op.pos);
            auto e = Node(AstExprKind::Unary, op);
            e->op = Op::Not;
            Adopt(*e, ParseNot());
            return e;
        }
        return ParseComparison();
    }

    // None means "not a comparison", which callers use as the test. `=` and `==` give the same
    // operator.
    static Op ComparisonOp(TokenKind k) {
        switch (k) {
            case TokenKind::Eq:
            case TokenKind::EqEq: return Op::Eq;
            case TokenKind::Ne: return Op::Ne;
            case TokenKind::Lt: return Op::Lt;
            case TokenKind::Le: return Op::Le;
            case TokenKind::Gt: return Op::Gt;
            case TokenKind::Ge: return Op::Ge;
            default: return Op::None;
        }
    }

    ExprPtr ParseComparison() {
        ExprPtr left = ParseConcat();
        const Token& t = Peek();
        Op op = ComparisonOp(t.kind);
        if (op != Op::None) {
            ++i_;
            ExprPtr right = ParseConcat();
            ExprPtr e = Binary(op, t, std::move(left), std::move(right));
            // `a < b < c` fails at the second `<`. Left unread, it would surface in a caller as a
            // less helpful message.
            if (ComparisonOp(Peek().kind) != Op::None) {
                Fail(Peek().pos, "comparisons do not chain; join them with 'and'");
            }
            return e;
        }
        if (IsWord(t, "is")) {
            ++i_;
            auto e = Node(AstExprKind::IsNull, t);
            e->pos = left->pos;
            if (IsWord(Peek(), "not")) {
                ++i_;
                e->negated = true;
            }
            if (!IsWord(Peek(), "null")) Unexpected("'null' after 'is'");
            // The end is set from the `null` token before the operand is adopted; Adopt can widen
            // a span but does not shrink it.
            e->end = Peek().offset + Peek().length;
            ++i_;
            Adopt(*e, std::move(left));
            return e;
        }
        bool negated = false;
        // Needs two tokens of lookahead: a `not` without `in` after it is left unread, since it
        // does not belong to this comparison.
        if (IsWord(t, "not") && IsWord(Peek(1), "in")) {
            negated = true;
            ++i_;
        }
        if (IsWord(Peek(), "in")) {
            const Token& in = Take();
            auto e = Node(AstExprKind::In, in);
            e->pos = left->pos;
            e->negated = negated;
            // The tested value becomes kids[0] and the list values follow it.
            Adopt(*e, std::move(left));
            if (Peek().kind != TokenKind::LParen) Unexpected("'(' and a list of values after 'in'");
            ++i_;
            if (Peek().kind == TokenKind::RParen) Fail(Peek().pos, "the list after 'in' is empty");
            do {
                // The tested value is already a kid, so a count above 1 means that a list value
                // was read and the cursor is on a comma.
                if (e->kids.size() > 1) ++i_;
                Adopt(*e, ParseExpr());
                if (e->kids.size() > LanguageLimits::kMaxListItems) Fail(in.pos, "list after 'in' is too long");
            } while (Peek().kind == TokenKind::Comma);
            if (Peek().kind != TokenKind::RParen) Unexpected("',' or ')' in the list after 'in'");
            e->end = Peek().offset + 1;
            ++i_;
            return e;
        }
        return left;
    }

    // `&` binds looser than + and - and tighter than comparisons: `"n" & 1 + 2 = x` is ("n" & (1 +
    // 2)) = x.
    ExprPtr ParseConcat() {
        ExprPtr left = ParseAdditive();
        while (Peek().kind == TokenKind::Amp) {
            const Token& op = Take();
            left = Binary(Op::Concat, op, std::move(left), ParseAdditive());
        }
        return left;
    }

    // Grouping to the left matters for subtraction: `10 - 4 - 3` is (10 - 4) - 3 = 3.
    ExprPtr ParseAdditive() {
        ExprPtr left = ParseMultiplicative();
        while (Peek().kind == TokenKind::Plus || Peek().kind == TokenKind::Minus) {
            const Token& op = Take();
            left = Binary(op.kind == TokenKind::Plus ? Op::Add : Op::Sub, op, std::move(left), ParseMultiplicative());
        }
        return left;
    }

    ExprPtr ParseMultiplicative() {
        ExprPtr left = ParseUnary();
        while (Peek().kind == TokenKind::Star || Peek().kind == TokenKind::Slash ||
               Peek().kind == TokenKind::Percent) {
            const Token& op = Take();
            // The loop condition admits three token kinds, so whatever is neither * nor / is %.
            Op o = op.kind == TokenKind::Star ? Op::Mul : op.kind == TokenKind::Slash ? Op::Div : Op::Mod;
            left = Binary(o, op, std::move(left), ParseUnary());
        }
        return left;
    }

    // There are no negative literals: `-2` is Neg applied to 2. The minus binds tighter than *, so
    // `-2 * 3` is (-2) * 3, but looser than '.', so `-a.b` negates the member.
    ExprPtr ParseUnary() {
        if (Peek().kind == TokenKind::Minus) {
            const Token& op = Take();
            DepthGuard guard(*this, op.pos);
            auto e = Node(AstExprKind::Unary, op);
            e->op = Op::Neg;
            Adopt(*e, ParseUnary());
            return e;
        }
        if (Peek().kind == TokenKind::Plus) {
            Fail(Peek().pos, "unexpected '+' (a number needs no sign)");
        }
        return ParsePostfix();
    }

    // Each '.' wraps what was read so far, so `a.b.c` becomes a Member c whose kid is the Member b
    // of a.
    ExprPtr ParsePostfix() {
        ExprPtr e = ParsePrimary();
        while (Peek().kind == TokenKind::Dot) {
            const Token& dot = Take();
            auto m = Node(AstExprKind::Member, dot);
            m->pos = e->pos;
            const Token& t = Peek();
            // The member is chosen by position, such as `a.$3`, or by name. `quoted` keeps apart a
            // backquoted name from a plain one.
            if (t.kind == TokenKind::Position) {
                m->position = t.number;
                m->text = t.text;
            } else if (t.kind == TokenKind::QuotedIdent || (t.kind == TokenKind::Ident && !IsReserved(t.text))) {
                m->text = t.text;
                m->quoted = t.kind == TokenKind::QuotedIdent;
            } else {
                Unexpected("a field name or position after '.'");
            }
            m->end = t.offset + t.length;
            ++i_;
            Adopt(*m, std::move(e));
            e = std::move(m);
        }
        return e;
    }

    ExprPtr ParsePrimary() {
        // Still valid after Take, because it refers into the token list; the cases below read its
        // text after the cursor has moved on.
        const Token& t = Peek();
        switch (t.kind) {
            case TokenKind::Integer: {
                auto e = Node(AstExprKind::Integer, Take());
                e->text = t.text;
                return e;
            }
            case TokenKind::Decimal: {
                auto e = Node(AstExprKind::Decimal, Take());
                e->text = t.text;
                return e;
            }
            case TokenKind::String: {
                auto e = Node(AstExprKind::String, Take());
                e->text = t.text;
                return e;
            }
            case TokenKind::Position: {
                auto e = Node(AstExprKind::Position, Take());
                e->position = t.number;
                e->text = t.text;
                return e;
            }
            case TokenKind::QuotedIdent: {
                auto e = Node(AstExprKind::Name, Take());
                e->text = t.text;
                e->quoted = true;
                return e;
            }
            case TokenKind::LParen: {
                const Token& open = Take();
                ExprPtr inner = ParseExpr();
                if (Peek().kind != TokenKind::RParen) Unexpected("')' to close the '(' at " + At(open.pos));
                // Parentheses leave no node of their own. The inner expression's span is widened
                // instead: for `(a)` at offset 0, the name's span 1 to 2 becomes 0 to 3.
                inner->begin = open.offset;
                inner->end = Peek().offset + 1;
                ++i_;
                return inner;
            }
            case TokenKind::Ident: break;
            default: Unexpected("an expression");
        }
        const std::string& w = t.text;
        if (w == "true" || w == "false") {
            auto e = Node(AstExprKind::Boolean, Take());
            e->text = w;
            return e;
        }
        if (w == "null") return Node(AstExprKind::Null, Take());
        if (w == "if") return ParseIf();
        // true, false, null and if were handled above; the other reserved words cannot start an
        // expression at this point.
        if (IsReserved(w)) {
            Fail(t.pos, "expected an expression, found '" + w + "'");
        }
        // A plain name directly before '(' is a call. Backquoted names returned earlier, so they
        // are not read as function names.
        if (Peek(1).kind == TokenKind::LParen) return ParseCall();
        auto e = Node(AstExprKind::Name, Take());
        e->text = w;
        return e;
    }

    // The kids are the condition, the `then` value and the `else` value, in that order. The `else`
    // branch is a whole expression and reaches as far as it can: in `if a then 1 else 2 + 3` it is
    // 2 + 3.
    ExprPtr ParseIf() {
        const Token& kw = Take();
        auto e = Node(AstExprKind::If, kw);
        Adopt(*e, ParseExpr());
        if (!IsWord(Peek(), "then")) Unexpected("'then' after the condition of 'if'");
        ++i_;
        Adopt(*e, ParseExpr());
        if (!IsWord(Peek(), "else")) {
            // The lexer has already reported this token, so no second message is added.
            if (Peek().kind == TokenKind::Error) throw SkipStatement();
            Fail(Peek().pos, "'if' needs an 'else' branch (found " + Describe(Peek()) + ")");
        }
        ++i_;
        Adopt(*e, ParseExpr());
        return e;
    }

    // The caller has seen the '(' after the name. `f()` gives a node without kids.
    ExprPtr ParseCall() {
        const Token& name = Take();
        auto e = Node(AstExprKind::Call, name);
        e->text = name.text;
        ++i_;  // '('
        if (Peek().kind != TokenKind::RParen) {
            while (true) {
                Adopt(*e, ParseExpr());
                if (e->kids.size() > LanguageLimits::kMaxListItems) Fail(name.pos, "too many arguments");
                if (Peek().kind == TokenKind::Comma) {
                    // An argument must follow the comma, so `f(a,)` fails in ParseExpr at the ')'.
                    ++i_;
                    continue;
                }
                break;
            }
        }
        if (Peek().kind != TokenKind::RParen) Unexpected("',' or ')' in the arguments of " + name.text);
        e->end = Peek().offset + 1;
        ++i_;
        return e;
    }

    std::string_view src_;
    const std::vector<Token>& toks_;
    Diagnostics& diags_;
    // Index of the current token; it does not move backwards.
    size_t i_ = 0;
    bool lostSection_ = false;  // the failing statement was a misspelt section keyword
    int depth_ = 0;
};

}  // namespace

// Returns a map even when there were errors. What was parsed is then partial, with `damaged` set
// on the map and on the cards concerned, so the caller has to consult these or `diags`.
AstMap ParseMap(std::string_view source, const std::vector<Token>& tokens, Diagnostics& diags) {
    return Parser(source, tokens, diags).Run();
}

// Takes the tokens of one expression rather than of a map. The spans in the result are byte
// offsets into the text that was tokenized.
std::unique_ptr<AstExpr> ParseExpression(std::string_view source, const std::vector<Token>& tokens, Diagnostics& diags) {
    return Parser(source, tokens, diags).RunExpression();
}

}  // namespace zelengine
