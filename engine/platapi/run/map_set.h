// A loaded map set and its instances: what LoadMapSet hands out. The map set
// holds the compiled program (shared and read-only once loaded) and the
// engine's own options and card records, which libzel copies for each map.
#ifndef ZEL_ENGINE_PLATAPI_MAP_SET_H
#define ZEL_ENGINE_PLATAPI_MAP_SET_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zel/zel_map.h"

namespace zelengine {

struct Program;

class MapSet {
public:
    MapSet(std::shared_ptr<const Program> program, std::unique_ptr<tagExecutionOptions> options,
           std::vector<tagCardInfo> cards);

    const std::shared_ptr<const Program>& GetProgram() const { return program_; }
    tagExecutionOptions* Options() { return options_.get(); }
    tagCardInfo* Cards() { return cards_.empty() ? nullptr : cards_.data(); }
    unsigned short CardCount() const { return static_cast<unsigned short>(cards_.size()); }

    // Keeps the character set that the host chose for a card (card numbers
    // from 1: 0 or ZEL_E_INVALID_CARD). The engine converts nothing (texts
    // are UTF-8 whatever is chosen): the choice is only kept. Guarded by
    // charsetLock_.
    int SetCardCharset(unsigned short card, unsigned char charset);

private:
    std::shared_ptr<const Program> program_;
    std::unique_ptr<tagExecutionOptions> options_;
    std::vector<tagCardInfo> cards_;
    std::mutex charsetLock_;  // guards charsets_
    std::vector<unsigned char> charsets_;
};

// One map instance: the per-run state of one map object.
class MapInstance {
public:
    explicit MapInstance(std::shared_ptr<const Program> program) : program_(std::move(program)) {}
    const std::shared_ptr<const Program>& GetProgram() const { return program_; }

private:
    std::shared_ptr<const Program> program_;
};

// Loads a map set from a file (image null) or an image of imageSize bytes
// (source names it in diagnostics). On failure returns null, sets *error and
// stores the diagnostics as the thread's last load diagnostics.
MapSet* LoadMapSetFrom(const char* source, const char* image, unsigned int imageSize, unsigned short* error);

}  // namespace zelengine

#endif
