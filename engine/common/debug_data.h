// What the engine keeps after the debug context (tagDebugContext) of a debug
// run, for GetData in libcoreapi.so: the byte spans that display items and
// the rule text window refer to by number (tagDisplayData::engineValue,
// tagDebugContext::dataValue). Both engine libraries see this record; libzel
// sees only the context in front of it.
#ifndef ZEL_ENGINE_COMMON_DEBUG_DATA_H
#define ZEL_ENGINE_COMMON_DEBUG_DATA_H

#include <cstddef>

#include "zel/zel_engine.h"

namespace zelengine {

struct DebugSpan {
    const char* data;
    unsigned int length;
};

// What a debugger may ask about the stop a callback reports (the debug run
// answers; coreapi's GetDebugPlace, GetDebugField and
// EvaluateDebugExpression pass the questions on). Never throws.
class DebugInspector {
public:
    virtual int Place(tagDebugPlace* place) = 0;
    virtual int Field(unsigned int index, tagDebugField* field) = 0;
    virtual int Evaluate(const char* expression, tagDisplayData* item, char* text, unsigned int textSize) = 0;

protected:
    ~DebugInspector() = default;
};

constexpr unsigned int kDebugDataMagic = 0x5a444247u;  // marks a context that the engine made

struct DebugContextData {
    tagDebugContext context;     // first: the engine hands out its address
    unsigned int magic;          // kDebugDataMagic
    const DebugSpan* spans;      // span n (from 1) is spans[n - 1]
    unsigned int spanCount;
    DebugInspector* inspector;   // null: nothing to ask
};

// The inspector behind an engine's context, or null.
inline DebugInspector* DebugInspectorOf(void* context) {
    const auto* d = static_cast<const DebugContextData*>(context);
    return d && d->magic == kDebugDataMagic ? d->inspector : nullptr;
}

// Points item->data at the wanted part of its span: from item->offset, at
// most item->length bytes (the length is lowered to what is there). 0, or
// ZEL_E_INVALID_ARGUMENT for an unknown context, span or offset.
inline int FillDebugData(void* context, tagDisplayData* item) {
    const auto* d = static_cast<const DebugContextData*>(context);
    if (!d || !item || d->magic != kDebugDataMagic) return ZEL_E_INVALID_ARGUMENT;
    unsigned int n = item->engineValue;
    if (n == 0 || n > d->spanCount) return ZEL_E_INVALID_ARGUMENT;
    const DebugSpan& s = d->spans[n - 1];
    if (item->offset > s.length) return ZEL_E_INVALID_ARGUMENT;
    unsigned int rest = s.length - item->offset;
    item->data = const_cast<char*>(s.data + item->offset);
    if (item->length > rest) item->length = rest;
    return 0;
}

}  // namespace zelengine

#endif
