// The filter of an output: its `where` rule over the current record.
//
// Memory: none of its own.
#ifndef ZEL_ENGINE_PLATAPI_OP_FILTER_H
#define ZEL_ENGINE_PLATAPI_OP_FILTER_H

#include "platapi/exec/operator.h"

namespace zelengine {

class FilterOp {
public:
    FilterOp(const CardProgram& card, RuleRunner& rules) : card_(card), rules_(rules) {}

    // Whether the current record passes (the rule gives true; null and
    // false leave it out). Throws ValueError when the rule fails.
    bool Keep(bool tracing) { return card_.where < 0 || Test(tracing); }

private:
    bool Test(bool tracing);

    const CardProgram& card_;
    RuleRunner& rules_;
};

}  // namespace zelengine

#endif
