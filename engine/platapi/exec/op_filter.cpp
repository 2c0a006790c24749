/*
 * Runs the where rule and keeps a record only for a Boolean true; a result of another type drops
 * it.
 */
#include "platapi/exec/op_filter.h"

namespace zelengine {

bool FilterOp::Test(bool tracing) {
    Value keep = rules_.RunRule(card_, card_.where, RuleWhat::Where, 0, tracing);
    return keep.type() == ValueType::Boolean && keep.asBoolean();
}

}  // namespace zelengine
