// Settings from the command line, resolved by name against the map's own
// property document and written through the property functions.
#ifndef ZELRUN_SETTINGS_H
#define ZELRUN_SETTINGS_H

#include <string>

#include "options.h"
#include "property_doc.h"
#include "session.h"

// Applies, in this order: the --apply documents, --adapter, --input and
// --output, -p, -s, and last what --trace, --audit, --summary and --json
// need (TraceSwitch; AuditSwitch with the audit kept in memory). A name, card
// or value that does not fit raises ZelrunError with kExitUsage.
void ZelrunApplySettings(const ZelrunMap& map, const ZelrunOptions& options);

// The card that `spec` names: its name (exact, then in any case), or in<n> /
// out<n> by position. Raises ZelrunError (kExitUsage) naming the closest card.
const ZelrunCardDoc& ZelrunFindCard(const ZelrunPropertyDoc& doc, const std::string& spec);

// The integer that `text` spells in decimal, within int's range; false when
// it spells none.
bool ZelrunParseInteger(const std::string& text, int& value);

// The adapter types the resource manager knows ("FILE, SQLITE, POSTGRES"),
// "" when it cannot tell.
std::string ZelrunAdapterNames();

// The value AuditLocation takes for an audit document kept in memory.
constexpr int kZelrunAuditInMemory = 1;

#endif
