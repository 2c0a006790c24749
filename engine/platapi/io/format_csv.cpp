// format csv: RFC 4180 records. Fields are separated by one byte (","),
// quoted with `quote` ('"') when they hold the separator, the quote, a line
// break or the record delimiter, with the quote doubled inside.
#include "platapi/io/format.h"

namespace zelengine {

namespace {

// Stricter than the shared separator option: only a text of one byte is passed on to it. The
// option table of csv lists kCsvSeparator in place of kSeparatorOption, so this check comes first.
bool ApplyCsvSeparator(const FormatOptionGiven& given, int index, Layout& layout, FormatChoices& choices,
                       std::string& error) {
    if (given.text.size() != 1) {
        // A refused text is still stored and marked as given. As its size is not 1, the comparison
        // with the quote in Finish passes over it.
        choices.separator = true;
        layout.separator = given.text;
        error = "the separator of csv is one character (byte), e.g. \";\"";
        return false;
    }
    return kSeparatorOption.apply(given, index, layout, choices, error);
}

bool ApplyQuote(const FormatOptionGiven& given, int, Layout& layout, FormatChoices&, std::string& error) {
    // The size is tested first, so an empty text never reaches text[0]. A line break cannot serve
    // as the quote, because it is itself a reason to quote a field.
    if (given.text.size() != 1 || given.text[0] == '\n' || given.text[0] == '\r') {
        error = "the quote of csv is one character (byte), e.g. \"'\"";
        return false;
    }
    layout.quote = given.text[0];
    return true;
}

// `error` must come in empty: the result is read from it, so a message left from before would turn
// a valid word into a failure.
bool ApplyQuotes(const FormatOptionGiven& given, int, Layout& layout, FormatChoices&, std::string& error) {
    if (given.text == "lenient") layout.lenientQuotes = true;
    else if (given.text == "strict") layout.lenientQuotes = false;
    else error = "quotes is lenient or strict, not '" + given.text + "'";
    return error.empty();
}

// Sets one of three modes and, like ApplyQuotes, needs `error` to be empty on entry.
bool ApplyRagged(const FormatOptionGiven& given, int, Layout& layout, FormatChoices&, std::string& error) {
    if (given.text == "pad") layout.ragged = Ragged::Pad;
    else if (given.text == "truncate") layout.ragged = Ragged::Truncate;
    else if (given.text == "both") layout.ragged = Ragged::Both;
    else error = "ragged is pad, truncate or both, not '" + given.text + "'";
    return error.empty();
}

bool ApplyComments(const FormatOptionGiven& given, int, Layout& layout, FormatChoices&, std::string& error) {
    if (given.text.empty() || given.text.size() > 16 || given.text.find_first_of("\r\n") != std::string::npos) {
        error = "the comment mark is 1 to 16 bytes without a line break, e.g. \"#\"";
        return false;
    }
    layout.commentPrefix = given.text;
    return true;
}

bool ApplyTrim(const FormatOptionGiven&, int, Layout& layout, FormatChoices&, std::string&) {
    layout.trim = true;
    return true;
}

const FormatOptionDef kCsvSeparator = {"separator", OptionValue::Text, ApplyCsvSeparator};
const FormatOptionDef kQuote = {"quote", OptionValue::Text, ApplyQuote};
// Inputs: ways to read files that bend the rules, each off by default.
const FormatOptionDef kQuotes = {"quotes", OptionValue::Word, ApplyQuotes};
const FormatOptionDef kRagged = {"ragged", OptionValue::Word, ApplyRagged};
const FormatOptionDef kComments = {"comments", OptionValue::Text, ApplyComments};
const FormatOptionDef kTrim = {"trim", OptionValue::None, ApplyTrim};

void Finish(const std::vector<FormatOptionGiven>& given, const FormatChoices& choices, Layout& layout,
            std::vector<FormatFault>& faults) {
    // These two options can be given in either order, so they are compared here, once both are
    // known. The -1 stands where a fault could name the index of one option, since neither alone
    // is at fault.
    if (layout.separator.size() == 1 && layout.separator[0] == layout.quote)
        faults.push_back({-1, "the csv separator and quote must differ"});
    if (layout.trim && (layout.separator == " " || layout.separator == "\t"))
        faults.push_back({-1, "trim takes blanks off fields, so it cannot go with a blank separator"});
    FrameRecords(given, choices, layout);
    // This value makes CheckRecordLayout insist on a separator, which NeedsQuotes relies on when
    // it takes sep[0].
    layout.split = FieldSplit::Csv;
}

class CsvWriter final : public ByteWriter {
public:
    explicit CsvWriter(const Layout& layout) : ByteWriter(layout, CheckRecordLayout(layout)) {}

private:
    void BeginDocument() override { WriteHeaderRecord(); }  // names are quoted as values are

    // Has no failing path of its own: a text that would break the record is quoted instead of
    // refused.
    bool WriteRecord(const Value* values, size_t count) override {
        const std::string& sep = layout_.separator;
        for (size_t k = 0; k < count; ++k) {
            if (k) out_ += sep;
            // The view may point into the scratch buffer that TextOf reuses, so each text is
            // appended before the next value is fetched.
            std::string_view text = TextOf(values[k]);
            if (NeedsQuotes(text)) AppendQuoted(text);
            else out_.append(text);
        }
        out_ += Terminator();
        return true;
    }

    // Scans once and stops at the first byte that forces quotes. Line breaks count even when
    // records end in another delimiter. With the separator ";" the text a;b is quoted, while a,b
    // stays bare.
    bool NeedsQuotes(std::string_view s) const {
        const std::string& sep = layout_.separator;
        const std::string& term = Terminator();
        // The first bytes of separator and terminator act as a cheap filter before a longer
        // comparison. The terminator can be empty, as for RecordKind::Whole; '\n' then only fills
        // t0, and the test below checks term.empty() again.
        const char quote = layout_.quote, s0 = sep[0], t0 = term.empty() ? '\n' : term[0];
        for (size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (c == quote || c == '\n' || c == '\r') return true;
            if (c == s0 && (sep.size() == 1 || s.substr(i, sep.size()) == sep)) return true;
            // Near the end of the text substr returns fewer bytes, which cannot equal the
            // terminator. With the delimiter "||", a|b passes and a||b is quoted.
            if (c == t0 && !term.empty() && s.substr(i, term.size()) == term) return true;
        }
        return false;
    }

    // Copies each stretch up to and including a quote, then adds a second one. For a"b the quote
    // is found at 1, so a" and another quote go out, from becomes 2, and b follows: "a""b".
    void AppendQuoted(std::string_view s) {
        out_.push_back(layout_.quote);
        size_t from = 0;
        for (;;) {
            size_t q = s.find(layout_.quote, from);
            if (q == std::string_view::npos) break;
            out_.append(s.substr(from, q + 1 - from));
            out_.push_back(layout_.quote);
            from = q + 1;
        }
        // When the text ends in a quote, from equals its size, and substr gives an empty view
        // there.
        out_.append(s.substr(from));
        out_.push_back(layout_.quote);
    }
};

std::unique_ptr<FormatWriter> MakeWriter(const Layout& layout) { return std::make_unique<CsvWriter>(layout); }

}  // namespace

// Built on the first call and shared by every later one, so callers may keep the reference.
const FormatDef& CsvFormat() {
    static const FormatDef def = {
        "csv",
        {&kHeaderOption, &kCsvSeparator, &kQuote, &kRecordsOption, &kSkipEmptyOption, &kQuotes, &kRagged, &kComments,
         &kTrim},
        Finish,
        ValidateRecords,
        nullptr,
        MakeRecordReader,
        MakeWriter,
        false,
        false,
        nullptr,
    };
    return def;
}

}  // namespace zelengine
