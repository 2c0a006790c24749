/*
 * Finds two outputs aimed at one resource by collecting the adapter of each output card and
 * comparing the adapters pair by pair. The first clash ends the search and becomes the message; an
 * empty string means none was found.
 */
#include "platapi/run/shared_outputs.h"

#include <cstring>
#include <vector>

#include "zel.h"

namespace zelengine {

namespace {

struct OutputCard {
    const CardProgram* card;
    const tagCardInfo* info;
    ZELOBJ* adapter;
};

std::string CommandLineOf(const tagCardInfo& info) {
    return std::string(info.commandLine, strnlen(info.commandLine, sizeof info.commandLine));
}

}  // namespace

std::string SharedOutputs(const Program& program, ZELOBJ* map, const tagCardInfo* cards) {
    std::vector<OutputCard> outputs;
    int number = 0;
    for (size_t i = 0; i < program.cards.size(); ++i) {
        if (program.cards[i].input) continue;
        // Counted before the lookup can skip a card, so the numbers of later outputs still match
        // the map's. The index i, in contrast, runs over inputs too, as `cards` does.
        ++number;
        ZELOBJ* card = nullptr;
        ZELOBJ* adapter = nullptr;
        if (zelMapGetOutputCardObject(map, number, &card) != 0 || zelCardGetAdapterObject(card, &adapter) != 0)
            continue;
        outputs.push_back(OutputCard{&program.cards[i], &cards[i], adapter});
    }
    for (size_t a = 0; a < outputs.size(); ++a) {
        for (size_t b = a + 1; b < outputs.size(); ++b) {
            const OutputCard& x = outputs[a];
            const OutputCard& y = outputs[b];
            if (x.info->adapterType != y.info->adapterType) continue;
            // Starts as "different": only a successful call that sets 0 counts as a clash.
            int result = 1;
            if (zelAdaptCompareResources(x.adapter, y.adapter, &result) != 0 || result != 0) continue;
            return "output cards " + x.card->name + " and " + y.card->name + " write one resource (" +
                   x.card->adapter + " \"" + CommandLineOf(*x.info) + "\" and \"" + CommandLineOf(*y.info) +
                   "\"): the run would keep only one of them; give each output a target of its own";
        }
    }
    return std::string();
}

}  // namespace zelengine
