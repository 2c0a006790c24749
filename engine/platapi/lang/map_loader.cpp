/*
 * Turns map text into a LoadedMap and reads map files from disk. BuildMap sends the text through
 * lexer, parser and compiler, builds zeroed records from the program and lets the property rules
 * fill them in. The stages share one Diagnostics object, so a later stage still runs after an
 * earlier one found errors, and success is decided once at the end. ReadMapFile supplies bytes and
 * parses nothing.
 */
#include "platapi/lang/map_loader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "platapi/lang/lexer.h"
#include "platapi/lang/parser.h"

namespace zelengine {

namespace {

void BuildRecords(const Program& program, LoadedMap& out) {
    std::memset(&out.options, 0, sizeof out.options);
    out.cards.assign(program.cards.size(), tagCardInfo{});
    for (size_t i = 0; i < program.cards.size(); ++i) {
        const CardProgram& c = program.cards[i];
        tagCardInfo& r = out.cards[i];
        std::memset(&r, 0, sizeof r);
        r.number = static_cast<unsigned short>(c.number);
        r.adapterType = c.adapterType;
        r.flags = c.input ? ZEL_CARD_FLAG_INPUT : 0;
        // Copies at most one byte less than the array holds; the zeroed record supplies the
        // terminating zero, and a longer name is cut.
        std::memcpy(r.name, c.name.data(), std::min(c.name.size(), sizeof r.name - 1));
        std::memcpy(r.commandLine, c.commandLine.data(), std::min(c.commandLine.size(), sizeof r.commandLine - 1));
    }
}

}  // namespace

bool BuildMap(std::string_view text, const std::string& fileName, AdapterNames& adapters, PropertyRules* rules,
              Diagnostics& diags, LoadedMap& out) {
    if (text.size() > LanguageLimits::kMaxFileSize) {
        diags.Error(SourcePos{}, "map is larger than " + std::to_string(LanguageLimits::kMaxFileSize >> 20) + " MiB");
        return false;
    }
    std::vector<Token> tokens = Tokenize(text, diags);
    AstMap ast = ParseMap(text, tokens, diags);
    // clear() alone keeps the capacity; shrink_to_fit asks for the memory back before compiling.
    tokens.clear();
    tokens.shrink_to_fit();
    std::unique_ptr<Program> program = CompileMap(ast, text, fileName, adapters, diags);
    BuildRecords(*program, out);
    // Settings are checked also when the rest has errors, so that one load
    // reports them all; the records are dropped then.
    if (rules && !diags.Full()) {
        std::map<std::string, const AstCard*> byName;
        // emplace keeps the first card of a name.
        for (const AstCard& c : ast.cards) byName.emplace(c.name, &c);
        MapSettings settings;
        settings.mapName = ast.name;
        settings.options = &ast.options;
        settings.inputCount = program->inputCount;
        // Follows the order of program->cards, which is also the order of out.cards, so equal
        // indexes mean the same card.
        for (const CardProgram& c : program->cards) settings.cards.push_back(&byName.at(c.name)->settings);
        rules->Apply(settings, out.options, out.cards, diags);
    }
    if (diags.HasErrors()) return false;
    out.program = std::move(program);
    return true;
}

bool ReadMapFile(const std::string& path, std::string& text, Diagnostics& diags) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        diags.Error(SourcePos{}, std::string("cannot open the map file: ") + std::strerror(errno));
        return false;
    }
    struct FileCloser {
        FILE* f;
        ~FileCloser() { std::fclose(f); }
    } closer{f};
    struct stat st;
    // Checks the open stream rather than the path, so the checks and the read concern the same
    // file. Opening a directory for reading can succeed on Linux, hence the type tests.
    if (fstat(fileno(f), &st) != 0) {
        diags.Error(SourcePos{}, std::string("cannot read the map file: ") + std::strerror(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        diags.Error(SourcePos{}, "the map file is a directory");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        diags.Error(SourcePos{}, "the map file is not a regular file");
        return false;
    }
    // Tested before the resize, so an oversized file costs no memory.
    if (static_cast<uint64_t>(st.st_size) > LanguageLimits::kMaxFileSize) {
        diags.Error(SourcePos{}, "the map file is larger than " + std::to_string(LanguageLimits::kMaxFileSize >> 20) +
                                     " MiB");
        return false;
    }
    text.resize(static_cast<size_t>(st.st_size));
    // An empty file skips fread and succeeds with empty text.
    size_t got = text.empty() ? 0 : std::fread(&text[0], 1, text.size(), f);
    if (got != text.size() || std::ferror(f)) {
        diags.Error(SourcePos{}, std::string("cannot read the map file: ") + (std::ferror(f) ? std::strerror(errno) : "it changed while read"));
        return false;
    }
    return true;
}

}  // namespace zelengine
