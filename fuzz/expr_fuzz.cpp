// Expressions of the map language built from the fuzz input (well-typed and
// ill-typed), compiled as a field rule and run on generated records by the
// engine, and compared with the slow reference of expr_reference.h: the same
// compile-time verdict, the same values, failures of the same class; never a
// crash or a hang. With EXPR_FUZZ_KEEP_GOING set in the environment a
// disagreement is printed and the run goes on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "expr_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exprref::BytesChooser chooser(data, size);
    exprref::Case k = exprref::MakeCase(chooser);
    exprref::CheckResult r = exprref::CheckExpression(*k.expr, k.records);
    if (r.status != exprref::CheckResult::Disagree) return 0;
    std::fprintf(stderr, "disagreement:\n%s", r.report.c_str());
    static const bool keepGoing = std::getenv("EXPR_FUZZ_KEEP_GOING") != nullptr;
    if (!keepGoing) __builtin_trap();
    return 0;
}
