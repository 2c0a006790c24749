// The built-in functions of the map language: a table that the compiler
// checks calls against and the evaluator calls through.
//
// Typing: the compiler passes the static types of the arguments to
// checkCall(); it answers the result type or a message. A `null` argument
// type is accepted wherever a value is. At run time, a null argument gives a
// null result (except `coalesce`, `fail`, `is_null`); errors raise ValueError
// (ValueErrc::Fail for fail()).
//
// Text functions count characters (UTF-8 code points), not bytes; positions
// are 1-based. upper/lower follow Unicode case mappings of single characters.
#ifndef ZEL_ENGINE_PLATAPI_FUNCTIONS_H
#define ZEL_ENGINE_PLATAPI_FUNCTIONS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platapi/types/value.h"

namespace zelengine {

// What a function may need from its run.
struct EvalContext {
    // The run's start, used by today() and now() so that one run sees one
    // time; set by the evaluator. Unset (days == INT32_MIN): the clock is read.
    DateTime runStart{Date{INT32_MIN}, Time{0}};
};

// Sets of types, for argument checks.
using TypeMask = uint32_t;
constexpr TypeMask typeBit(ValueType t) { return TypeMask(1) << static_cast<unsigned>(t); }
constexpr TypeMask kAnyType = 0x1ff;
constexpr TypeMask kNumberTypes = typeBit(ValueType::Integer) | typeBit(ValueType::Decimal);
constexpr TypeMask kTextType = typeBit(ValueType::Text);
constexpr TypeMask kBytesTypes = typeBit(ValueType::Text) | typeBit(ValueType::Binary);
constexpr TypeMask kIntegerType = typeBit(ValueType::Integer);
constexpr TypeMask kTemporalTypes = typeBit(ValueType::Date) | typeBit(ValueType::Time) | typeBit(ValueType::DateTime);
constexpr TypeMask kDateTypes = typeBit(ValueType::Date) | typeBit(ValueType::DateTime);

// How the result type follows from the arguments.
enum class ResultRule : uint8_t {
    Fixed,       // `result`
    SameAsArg0,  // the type of the first argument (round(decimal) is decimal)
    FirstNonNull,// coalesce: the first argument type that is not null
    Never,       // fail(): never returns (typed as null, fits anywhere)
};

using FunctionEval = Value (*)(const Value* args, int count, EvalContext& ctx);
// Further static checks of one function (patterns, pictures, modes given as
// literals); may refine `result`. Null when the generic checks suffice.
using FunctionCheck = bool (*)(const ValueType* argTypes, int count, const Value* const* constantArgs,
                               ValueType& result, std::string& error);

struct FunctionDef {
    const char* name;
    int minArgs;
    int maxArgs;                   // -1: any number (the last mask repeats)
    TypeMask args[4];              // accepted types of arguments 1..4
    ResultRule rule;
    ValueType result;
    const char* signature;         // for messages and documentation: "left(text, count) -> text"
    const char* summary;           // one line for the reference
    FunctionEval eval;
    bool nullPropagates;           // a null argument gives null without calling eval
    FunctionCheck check;
};

// The whole table, in alphabetical order.
const std::vector<FunctionDef>& functionTable();
// Null when there is no such function (names are lower case).
const FunctionDef* findFunction(std::string_view name);

// Static check of a call. `constantArgs` (may be null) holds, per argument,
// a pointer to its value when the compiler knows it (a literal), else null;
// it lets patterns and pictures be checked at compile time. On failure returns false with a message such
// as "left expects 2 arguments (left(text, count) -> text), got 3".
bool checkCall(const FunctionDef& fn, const ValueType* argTypes, int count, const Value* const* constantArgs,
               ValueType& result, std::string& error);

// Runs a function (after checkCall accepted its argument types). Handles
// null propagation, then calls fn.eval. Throws ValueError.
Value callFunction(const FunctionDef& fn, const Value* args, int count, EvalContext& ctx);

}  // namespace zelengine

#endif
