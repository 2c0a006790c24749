// The file-system calls of the FILE adapter: one table, the real calls by
// default, replaced by tests through RMSetFileCalls.
#ifndef ZEL_ENGINE_ORVRMGR_FILE_CALLS_H
#define ZEL_ENGINE_ORVRMGR_FILE_CALLS_H

#include "orvrmgr/orvrmgr.h"

namespace zelengine {

// The table in force; every entry is filled.
const ZEL_RM_FILE_CALLS& FileCalls();
void SetFileCalls(const ZEL_RM_FILE_CALLS* calls);

}  // namespace zelengine

#endif
