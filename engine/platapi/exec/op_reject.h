// Reject routing of an input card: a record that cannot be read, converted,
// computed or written becomes a reject record (card, record, field, reason,
// data) for the card's `rejects of` outputs, whose pipelines take it at once;
// with none, it ends the run (or, with BurstRestart, leaves its burst out).
//
// Memory: one reject record, whose values are views of what it was made from.
#ifndef ZEL_ENGINE_PLATAPI_OP_REJECT_H
#define ZEL_ENGINE_PLATAPI_OP_REJECT_H

#include <string>
#include <string_view>

#include "platapi/exec/operator.h"
#include "platapi/exec/run_error.h"

namespace zelengine {

class RejectOp {
public:
    explicit RejectOp(const CardProgram& card) : card_(card) {}

    // The reject record of record `number` (kRejectFieldCount values in
    // RejectFieldId order), valid while `field`, `reason` and `bytes` are.
    const Value* Record(uint64_t number, const std::string& field, const std::string& reason, std::string_view bytes);
    // The failure of a reject that no `rejects of` output takes:
    // "card In, record 7, field amount: not a number".
    std::string Unrouted(uint64_t number, const std::string& field, const std::string& reason) const;
    // A `rejects of` output could not compute or write the reject.
    RunError Unwritable(uint64_t number, const std::string& reason, const std::string& output,
                        const std::string& failure) const;

private:
    const CardProgram& card_;
    Value fields_[kRejectFieldCount];
};

}  // namespace zelengine

#endif
