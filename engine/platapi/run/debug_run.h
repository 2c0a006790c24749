// A debug run: what DebugMapInstance does. The map runs as RunMapInstance
// runs it, and an observer on the evaluator reports every rule and function
// call through the callbacks of the map's debug block (zel/zel_engine.h),
// with an engine context that holds the location texts, the rule text window
// and the object records. docs/debugging.md is the user's view: what the
// breakpoint records and the debug modes mean.
#ifndef ZEL_ENGINE_PLATAPI_DEBUG_RUN_H
#define ZEL_ENGINE_PLATAPI_DEBUG_RUN_H

#include "platapi/lang/program.h"
#include "zel/zel_engine.h"

namespace zelengine {

// Debug modes beyond ZEL_DEBUG_MODE_PREPARED, _NONE and _STOP, which mean
// "report everything" (the first two) and "stop".
constexpr int kDebugModeTrace = 1;        // every rule and call is reported
constexpr int kDebugModeBreakpoints = 2;  // only rules and calls at a breakpoint are reported

// Runs `program` like RunMap, reporting through `debug` (null: a plain run).
unsigned short DebugMap(const Program& program, ZELOBJ* map, tagExecutionOptions* options, tagCardInfo* cards,
                        unsigned short cardCount, tagEmdRecord* emd, char* message, int messageSize,
                        tagDebugBlock* debug);

}  // namespace zelengine

#endif
