// One run of a map: what RunMapInstance does (docs/running.md is the user's
// view of it).
//
// The run drives every card's adapter through libzel (card_io.h) and wires
// a pipeline per output card from its CardProgram (exec/operator.h):
//
//   source      the records of its input card, read burst by burst through
//               the format's reader, fields converted as rules read them;
//               a keyed card goes first, whole, into its key index
//               (op_lookup.h), and is played back from it
//   filter      the card's `where` (op_filter.h)
//   project     its field rules, order keys, group keys and aggregate
//               arguments (op_project.h)
//   totals      the whole-input aggregates of its trailer (op_totals.h)
//   aggregate   its groups (op_aggregate.h), or
//   sort        its order (op_sort.h), both written at the end
//   sink        its writer and bursts (output_sink.h)
//
// and reject routing for the records that fail (op_reject.h): to the
// `rejects of` outputs' pipelines, or the run ends. Rows go to the totals,
// groups and sort in batches (RowBatch). Records that need no computing pass
// as their bytes. On success every output commits, then every input; on any
// failure or an abort every card rolls back.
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
