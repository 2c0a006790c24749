/*
 * Builds the reject record of an input card and the texts for rejects that cannot be delivered.
 * Record refills one array on each call, so a caller that needs an earlier reject must copy it
 * first.
 */
#include "platapi/exec/op_reject.h"

namespace zelengine {

const Value* RejectOp::Record(uint64_t number, const std::string& field, const std::string& reason,
                              std::string_view bytes) {
    // Slots are chosen by field id, so the order of these lines does not matter.
    fields_[static_cast<int>(RejectFieldId::Card)] = Value::view(card_.name);
    fields_[static_cast<int>(RejectFieldId::Record)] = Value::integer(static_cast<int64_t>(number));
    fields_[static_cast<int>(RejectFieldId::Field)] = Value::view(field);
    fields_[static_cast<int>(RejectFieldId::Reason)] = Value::view(reason);
    fields_[static_cast<int>(RejectFieldId::Data)] = Value::view(bytes);
    return fields_;
}

std::string RejectOp::Unrouted(uint64_t number, const std::string& field, const std::string& reason) const {
    // An empty field drops its part of the text, giving "card In, record 7: reason".
    return "card " + card_.name + ", record " + std::to_string(number) + (field.empty() ? "" : ", field " + field) +
           ": " + reason;
}

RunError RejectOp::Unwritable(uint64_t number, const std::string& reason, const std::string& output,
                              const std::string& failure) const {
    // Names both the original reason and the later failure; the error is returned, and throwing it
    // is left to the caller.
    return RunError(RunResult::RecordFailed, "card " + card_.name + ", record " + std::to_string(number) + ": " +
                                                 reason + "; writing it to " + output + " failed: " + failure);
}

}  // namespace zelengine
