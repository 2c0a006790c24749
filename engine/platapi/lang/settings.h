// Settings of a map file (`AuditSwitch = 1` in options, `Backup = 1` or
// `FetchUnit = 65536` in a card) applied to the engine's records by the same
// property rules a host meets later: through libzel's map, card and adapter
// properties. One set of rules, so a map file's setting and a host's
// zelPropertySetInteger of the same name land in the same field.
#ifndef ZEL_ENGINE_PLATAPI_SETTINGS_H
#define ZEL_ENGINE_PLATAPI_SETTINGS_H

#include <string>
#include <vector>

#include "platapi/lang/ast.h"
#include "platapi/lang/diagnostics.h"
#include "zel/zel_map.h"

namespace zelengine {

// The settings of one map: its options and, per card record (in record
// order), the card's settings (card and adapter properties).
struct MapSettings {
    std::string mapName;
    const std::vector<AstSetting>* options = nullptr;
    std::vector<const std::vector<AstSetting>*> cards;  // one per card record; null or empty: none
    int inputCount = 0;                                 // the leading input cards
};

class PropertyRules {
public:
    virtual ~PropertyRules() = default;
    // Applies the settings to `options` and `cards` (cards.size() ==
    // settings.cards.size()). Every refused setting is a diagnostic; the
    // records are then not to be used.
    virtual void Apply(const MapSettings& settings, tagExecutionOptions& options, std::vector<tagCardInfo>& cards,
                       Diagnostics& diags) = 0;
};

// The rules of libzel's properties (the process's one instance). The
// property names, ids and types are read once per process from the property
// documents of temporary objects; the settings are written on a temporary
// map made over the records, whose records are then read back.
PropertyRules& LibzelPropertyRules();

}  // namespace zelengine

#endif
