/*
 * Turns map text, read from a file or taken from memory, into a MapSet, and keeps the character
 * set chosen for each card. Problems are gathered in one Diagnostics object, and `ok` carries the
 * result from reading to compiling, so BuildMap runs only on text that was obtained. The caller
 * owns the MapSet that comes back.
 */
#include "platapi/run/map_set.h"

#include "platapi/lang/diagnostics.h"
#include "platapi/run/engine_links.h"
#include "platapi/lang/lexer.h"
#include "platapi/lang/map_loader.h"
#include "platapi/lang/program.h"

namespace zelengine {

// charsets_ is sized from the member cards_, because the parameter has been moved from by then;
// this relies on cards_ being declared first.
MapSet::MapSet(std::shared_ptr<const Program> program, std::unique_ptr<tagExecutionOptions> options,
               std::vector<tagCardInfo> cards)
    : program_(std::move(program)), options_(std::move(options)), cards_(std::move(cards)),
      charsets_(cards_.size(), 0) {}

int MapSet::SetCardCharset(unsigned short card, unsigned char charset) {
    std::lock_guard<std::mutex> hold(charsetLock_);
    // Card 0 must be refused before the subtraction below; with three cards, 1 to 3 reach slots 0
    // to 2.
    if (card < 1 || card > charsets_.size()) return ZEL_E_INVALID_CARD;
    charsets_[card - 1] = charset;
    return 0;
}

MapSet* LoadMapSetFrom(const char* source, const char* image, unsigned int imageSize, unsigned short* error) {
    std::string name = source && *source ? source : (image ? "<memory>" : "");
    Diagnostics diags(name.empty() ? "map" : name);
    std::string text;
    bool ok = true;
    if (image) {
        if (imageSize > LanguageLimits::kMaxFileSize) {
            diags.Error(SourcePos{}, "the map image is larger than " +
                                         std::to_string(LanguageLimits::kMaxFileSize >> 20) + " MiB");
            ok = false;
        } else {
            text.assign(image, imageSize);
        }
    } else if (name.empty()) {
        diags.Error(SourcePos{}, "no map file was named");
        ok = false;
    } else {
        ok = ReadMapFile(name, text, diags);
    }
    LoadedMap loaded;
    if (ok) ok = BuildMap(text, diags.File(), LibraryAdapterNames(), &LibzelPropertyRules(), diags, loaded);
    if (!ok) {
        SetLastLoadDiagnostics(diags.Text());
        *error = 1;
        return nullptr;
    }
    // Success clears the stored text, so messages of an earlier failed load do not linger; *error
    // is not written on this path.
    SetLastLoadDiagnostics(std::string());
    auto options = std::make_unique<tagExecutionOptions>(loaded.options);
    std::shared_ptr<const Program> program(std::move(loaded.program));
    return new MapSet(std::move(program), std::move(options), std::move(loaded.cards));
}

}  // namespace zelengine
