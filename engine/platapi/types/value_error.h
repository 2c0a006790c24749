// The error type of the value layer: thrown by conversions, arithmetic and
// built-in functions, caught by the evaluator, which turns it into a rejected
// record (or, for `Fail`, the end of the run). It never leaves the engine.
#ifndef ZEL_ENGINE_PLATAPI_VALUE_ERROR_H
#define ZEL_ENGINE_PLATAPI_VALUE_ERROR_H

#include <stdexcept>
#include <string>

namespace zelengine {

enum class ValueErrc {
    Overflow,        // a result does not fit its type (int64, 38 decimal digits, year 9999)
    DivisionByZero,
    BadConversion,   // text that is not a number, date, ... of the asked form
    BadArgument,     // an argument out of its range (negative length, unknown pattern letter)
    TypeMismatch,    // a value of the wrong type reached an operation
    Fail,            // fail("message") was called: ends the run
};

class ValueError : public std::runtime_error {
public:
    ValueError(ValueErrc code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ValueErrc code() const noexcept { return code_; }

private:
    ValueErrc code_;
};

}  // namespace zelengine

#endif
