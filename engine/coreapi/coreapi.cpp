// libcoreapi.so: the value of a debug display item, fetched from what the
// engine keeps beside the context of a debug run (common/debug_data.h), and
// the debugger's questions about a stop, passed on to the debug run.
#include <type_traits>

#include "common/boundary.h"
#include "common/debug_data.h"
#include "zel/zel_engine.h"

// Every entry point here checks its arguments, then takes the opaque context as the engine's
// DebugContextData record, recognised by its magic number. GetData answers from the record's
// spans, while the other three forward to the run's inspector.
ZEL_ENGINE_ENTRY int GetData(void* context, struct tagDisplayData* item) {
    // EntryCall deduces its result type from the failure value, so the cast makes it int.
    return zelengine::EntryCall("GetData", static_cast<int>(ZEL_E_FAILED), [&]() -> int {
        if (!context || !item) return ZEL_E_NULL_ARGUMENT;
        // The item gets a pointer into the span, not a copy. With a 10-byte span, offset 4 and
        // length 20 give 6 bytes; offset 10 succeeds with length 0.
        return zelengine::FillDebugData(context, item);
    });
}

ZEL_ENGINE_ENTRY int GetDebugPlace(void* context, tagDebugPlace* place) {
    return zelengine::EntryCall("GetDebugPlace", static_cast<int>(ZEL_E_FAILED), [&]() -> int {
        if (!context || !place) return ZEL_E_NULL_ARGUMENT;
        zelengine::DebugInspector* inspector = zelengine::DebugInspectorOf(context);
        // A foreign context and a run without an inspector both end here as an invalid argument.
        return inspector ? inspector->Place(place) : ZEL_E_INVALID_ARGUMENT;
    });
}

ZEL_ENGINE_ENTRY int GetDebugField(void* context, unsigned int index, tagDebugField* field) {
    return zelengine::EntryCall("GetDebugField", static_cast<int>(ZEL_E_FAILED), [&]() -> int {
        if (!context || !field) return ZEL_E_NULL_ARGUMENT;
        zelengine::DebugInspector* inspector = zelengine::DebugInspectorOf(context);
        // The index is passed on unchecked, so its range is the inspector's to judge.
        return inspector ? inspector->Field(index, field) : ZEL_E_INVALID_ARGUMENT;
    });
}

ZEL_ENGINE_ENTRY int EvaluateDebugExpression(void* context, const char* expression, struct tagDisplayData* item,
                                             char* text, unsigned int textSize) {
    return zelengine::EntryCall("EvaluateDebugExpression", static_cast<int>(ZEL_E_FAILED), [&]() -> int {
        // A zero textSize shares the null-argument code, so Evaluate always has room for at least
        // one character.
        if (!context || !expression || !item || !text || textSize == 0) return ZEL_E_NULL_ARGUMENT;
        zelengine::DebugInspector* inspector = zelengine::DebugInspectorOf(context);
        return inspector ? inspector->Evaluate(expression, item, text, textSize) : ZEL_E_INVALID_ARGUMENT;
    });
}

// C linkage leaves parameter types out of the symbol, so a signature that drifts from its pointer
// type must fail here, not at link time.
static_assert(std::is_same<decltype(&GetData), ZEL_PFN_GetData>::value, "GetData");
static_assert(std::is_same<decltype(&GetDebugPlace), ZEL_PFN_GetDebugPlace>::value, "GetDebugPlace");
static_assert(std::is_same<decltype(&GetDebugField), ZEL_PFN_GetDebugField>::value, "GetDebugField");
static_assert(std::is_same<decltype(&EvaluateDebugExpression), ZEL_PFN_EvaluateDebugExpression>::value,
              "EvaluateDebugExpression");
