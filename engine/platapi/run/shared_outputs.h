// Before a run writes anything: no two output cards may write one resource
// (one file by any name, one table of one database), or one of them would
// silently replace what the other wrote.
#ifndef ZEL_ENGINE_PLATAPI_SHARED_OUTPUTS_H
#define ZEL_ENGINE_PLATAPI_SHARED_OUTPUTS_H

#include <string>

#include "platapi/lang/program.h"
#include "zel/zel_engine.h"

namespace zelengine {

// The first pair of output cards whose adapters (of one type) answer
// CompareResources with "the same", as a message naming both cards and what
// they write; empty when every output writes a resource of its own. A card
// whose adapter cannot be made, or does not compare, is left to fail (or
// not) when it opens.
std::string SharedOutputs(const Program& program, ZELOBJ* map, const tagCardInfo* cards);

}  // namespace zelengine

#endif
