// One run of a map: what RunMapInstance does (docs/running.md is the user's
// view of it).
//
// The run drives every card's adapter through libzel (card_io.h), reads the
// keyed inputs into their indexes first (key_index.h), then streams every
// other input burst by burst through the record reader, converts the fields
// that rules use, evaluates the outputs' rules (evaluator.h) and writes their
// records (writer.h) into the output streams, handing each output's data on
// once per input burst. Grouped and sorted outputs gather in the group table
// and the sorter (group.h, sorter.h), which spill to the workspace past the
// memory budget, and are written at the end. Records that fail go to the
// `rejects of` outputs or end the run. On success every output commits, then
// every input; on any failure or an abort every card rolls back.
//
// All state of a run lives in the run; the compiled program is shared and
// only read, so many runs go on at once on many threads.
#ifndef ZEL_ENGINE_PLATAPI_RUN_H
#define ZEL_ENGINE_PLATAPI_RUN_H

#include "platapi/lang/program.h"
#include "zel/zel_map.h"

namespace zelengine {

// Runs `program` over the map's cards: the 16-bit result (RunResult) and a
// NUL-terminated message of at most messageSize - 1 bytes.
// `observer` (debug runs; null otherwise) watches every rule and call.
class EvalObserver;
unsigned short RunMap(const Program& program, ZELOBJ* map, tagExecutionOptions* options, tagCardInfo* cards,
                      unsigned short cardCount, tagEmdRecord* emd, char* message, int messageSize,
                      EvalObserver* observer = nullptr);

}  // namespace zelengine

#endif
