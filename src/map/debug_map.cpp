// Debugging a map: the debug block handed to the engine, breakpoints, the
// four callbacks through which the engine reports the rules and functions it
// evaluates, and the formatting of their values for the debug method.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/frame.h"
#include "frame/simple_trace.h"
#include "map/engine_loader.h"
#include "map/map.h"

namespace {

// Kinds of engine object records that a breakpoint can stop at, as closed
// ranges.
struct KindRange {
    // Both ends belong to the range, so a single kind is written with first equal to last, as in
    // {264, 264}.
    unsigned short first, last;
};
const KindRange kBreakableKinds[] = {
    {260, 261}, {264, 264}, {288, 288}, {294, 296}, {298, 301}, {303, 307}, {309, 309}, {311, 317},
    {319, 325}, {327, 327}, {334, 334}, {337, 345}, {348, 349}, {352, 384}, {386, 432}, {436, 453},
};

// Scans the whole table, so the order of the ranges does not matter. Kind 264 matches its
// one-value range; 262 falls between {260, 261} and {264, 264} and gives false.
bool IsBreakableKind(unsigned kind) {
    for (const KindRange& r : kBreakableKinds)
        if (kind >= r.first && kind <= r.last) return true;
    return false;
}

// Copies the two bytes instead of casting the pointer, because records follow each other at byte
// lengths and may start at an odd address.
unsigned short ReadU16(const unsigned char* at) {
    unsigned short v;
    memcpy(&v, at, sizeof v);
    return v;
}

// The length travels as decimal text inside the value record. StartCall compares it with "-1",
// which means that no value was formatted, and turns it back into a number for the debug method.
void SetLengthText(tagDebugValue& value, long long length) {
    snprintf(value.length, sizeof value.length, "%lld", length);
}

// The bytes of an item's value: in the item itself, at its data pointer, or
// (when that is null) where GetData points it. Null when there are none;
// `inPlace` tells that at most sizeof item->data bytes are there.
const unsigned char* ItemBytes(void* context, tagDisplayData& item, bool& inPlace) {
    inPlace = (item.form & ZEL_DISPLAY_IN_PLACE) != 0;
    if (inPlace) return reinterpret_cast<const unsigned char*>(&item.data);
    if (!item.data) {
        if (!context || !g_ZelEngine.GetData || g_ZelEngine.GetData(context, &item) != 0) return nullptr;
    }
    return static_cast<const unsigned char*>(item.data);
}

// The location text of the current rule, or null when it has none.
const char* LocationText(const tagDebugContext* c) {
    // Each table on the way to the text may be absent, so all of them are checked before the first
    // index is used.
    if (!c || !c->rules || !c->locations || !c->header || !c->header->locationTexts) return nullptr;
    unsigned short index = c->rules[c->ruleIndex].location;
    if (!index) return nullptr;
    unsigned number = c->locations[index].number;
    if (!number) return nullptr;
    // Location numbers start at 1, and 0 means no text. With number 3 and locationShift 4 the slot
    // is 2 << 4 = 32, and the text starts at byte 38 of locationTexts. The mask keeps the shift
    // count between 0 and 31.
    size_t slot = static_cast<size_t>(number - 1) << (c->header->locationShift & 31);
    return c->header->locationTexts + slot + 6;
}

// 1 for a rule with a location, else the engine's own flag.
int RuleFlag(const tagDebugContext* c) {
    if (!c) return 0;
    if (c->rules && c->rules[c->ruleIndex].location) return 1;
    return c->ruleFlag;
}

const char* StopText(const tagDebugContext* c) { return c ? c->stopText : nullptr; }

// The map a callback was given: the block's map pointer (the map's base
// object), or null when it is no map.
CZelMap* MapOf(void* map) {
    // The cast must go back to CZelBase, the type InitDebugCallBacks stored, because a void
    // pointer may only be turned back into the type it came from. The object's type is checked
    // before the cast down to CZelMap.
    auto* base = static_cast<CZelBase*>(map);
    return ZelCheckObjectValid(base, ZEL_TYPE_MAP) == ZEL_OK ? static_cast<CZelMap*>(base) : nullptr;
}

// Lends the context of a callback to the map while the debug method runs.
struct LentContext {
    CZelMap& map;
    void* saved;
    LentContext(CZelMap& m, void* context) : map(m), saved(m._GetDebugContext()) { map._SetDebugContext(context); }
    ~LentContext() { map._SetDebugContext(saved); }
    LentContext(const LentContext&) = delete;
    LentContext& operator=(const LentContext&) = delete;
};

// Runs a callback's body; an exception out of the debug method stops the
// run rather than crossing the engine.
template <class Body>
int CallbackFrame(const char* name, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        if (vrsg_pTrace) vrsg_pTrace->Printf("*ERR: %s: the debug method raised an exception; the run stops", name);
        return 0;
    }
}

// The start callbacks: the value of item `item` as text, then the call.
int StartCall(const char* name, int kind, void* map, short number, unsigned short item, void* context) {
    CZelMap* m = MapOf(map);
    if (!m || m->_GetDebugMode() == ZEL_DEBUG_MODE_STOP) return 0;
    ZEL_DEBUG_METHOD method = m->_GetDebugMethod();
    if (!method) return 1;
    return CallbackFrame(name, [&] {
        auto* c = static_cast<tagDebugContext*>(context);
        tagDebugValue value{};
        snprintf(value.text, sizeof value.text, "=NONE");
        SetLengthText(value, -1);
        tagDisplayData* display = c && c->items ? &c->items[item] : nullptr;
        if (display) CZelMap::GetDebugData(m, c, display, &value);
        if (strcmp(value.length, "-1") == 0) CZelMap::GetRuleData(m, c, display, &value);
        int length = atoi(value.length);
        int flag = kind == ZEL_DEBUG_RULE_START ? RuleFlag(c) : 0;
        LentContext lent(*m, context);
        method(ZelToHandle(m), kind, number, flag, 0, m->GetDebugOffSet(), length, 0, LocationText(c), value.text);
        return 1;
    });
}

}  // namespace

// Callbacks.

int StartDebugRule(void* map, short number, unsigned short item, void* context) {
    return StartCall("StartDebugRule", ZEL_DEBUG_RULE_START, map, number, item, context);
}

int StartDebugFunction(void* map, short number, unsigned short item, void* context) {
    return StartCall("StartDebugFunction", ZEL_DEBUG_FUNCTION_START, map, number, item, context);
}

int StopDebugRule(void* map, short number, void* context, unsigned int value) {
    CZelMap* m = MapOf(map);
    if (!m || m->_GetDebugMode() == ZEL_DEBUG_MODE_STOP) return 0;
    ZEL_DEBUG_METHOD method = m->_GetDebugMethod();
    if (!method) return 1;
    return CallbackFrame("StopDebugRule", [&] {
        auto* c = static_cast<const tagDebugContext*>(context);
        ZELOBJ* handle = ZelToHandle(m);
        LentContext lent(*m, context);
        if (!m->IsStackInitialized()) {
            m->SetInitializeStack(1);
            method(handle, ZEL_DEBUG_STACK_READY, 0, 0, 0, 0, 0, 0, nullptr, StopText(c));
        }
        int stopValue = 0;
        if (c && c->header && c->header->objects) stopValue = c->header->objects[c->objectIndex].stopValue;
        method(handle, ZEL_DEBUG_RULE_STOP, number, RuleFlag(c), static_cast<int>(value), 0, 0, stopValue,
               LocationText(c), StopText(c));
        return 1;
    });
}

int StopDebugFunction(void* map, short number, void* context) {
    CZelMap* m = MapOf(map);
    if (!m || m->_GetDebugMode() == ZEL_DEBUG_MODE_STOP) return 0;
    ZEL_DEBUG_METHOD method = m->_GetDebugMethod();
    if (!method) return 1;
    return CallbackFrame("StopDebugFunction", [&] {
        auto* c = static_cast<const tagDebugContext*>(context);
        LentContext lent(*m, context);
        method(ZelToHandle(m), ZEL_DEBUG_FUNCTION_STOP, number, 0, 0, 0, 0, 0, LocationText(c), StopText(c));
        return 1;
    });
}

// The debug session.

CZelMap* CZelMap::FromHandle(ZELOBJ* map) {
    // A handle that is not a valid map gives null here instead of an exception, so the caller must
    // test the result.
    return ZelFrameOr<CZelMap*>("CZelMap::FromHandle", nullptr, [&](const char* self) {
        return &ZelHandle<CZelMap>(map, ZEL_TYPE_MAP, self);
    });
}

// Null is accepted: the callbacks then let the engine continue without reporting anything.
void CZelMap::RegisterDebugMethod(ZEL_DEBUG_METHOD method) { _pfnDebugMethod = method; }

// Read with acquire, pairing with the release stores below, so a thread that sees a new mode also
// sees what was written to the block before it.
int CZelMap::_GetDebugMode() const { return __atomic_load_n(&_debugBlock.mode, __ATOMIC_ACQUIRE); }

void CZelMap::InitDebugCallBacks() {
    _debugBlock.startRule = StartDebugRule;
    _debugBlock.stopRule = StopDebugRule;
    _debugBlock.startFunction = StartDebugFunction;
    _debugBlock.stopFunction = StopDebugFunction;
    _debugBlock.map = static_cast<CZelBase*>(this);
    // The mode is stored last, so whoever reads the prepared mode finds the callbacks and the map
    // pointer already in place. The breakpoint count is left alone, which lets breakpoints be
    // added before Debug is called.
    __atomic_store_n(&_debugBlock.mode, ZEL_DEBUG_MODE_PREPARED, __ATOMIC_RELEASE);
}

void CZelMap::DeleteDebugCallBacks() {
    _debugBlock.startRule = nullptr;
    _debugBlock.stopRule = nullptr;
    _debugBlock.startFunction = nullptr;
    _debugBlock.stopFunction = nullptr;
    _debugBlock.map = nullptr;
    __atomic_store_n(&_debugBlock.mode, ZEL_DEBUG_MODE_NONE, __ATOMIC_RELEASE);
    // Breakpoints last for one session: they have to be added again before the next Debug.
    _debugBlock.breakPointCount = 0;
}

void CZelMap::setDebugMode(int mode) {
    // The mode is stored before the abort, so a callback that runs in between already sees the
    // stop and answers 0.
    __atomic_store_n(&_debugBlock.mode, mode, __ATOMIC_RELEASE);
    if (mode == ZEL_DEBUG_MODE_STOP) Abort();
}

int CZelMap::Debug() {
    return ZelFrame("CZelMap::Debug", [&](const char* self) {
        // As for a run: a map made from engine records, or a bare map, has
        // nothing for the engine to debug.
        CRunClaim claim(*this, self);  // as a run: one at a time
        if (!_pInstance) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
        if (!g_ZelEngine.DebugMapInstance) ZelRaise(ZEL_E_LOAD_LIBRARY, self);
        // The callbacks and breakpoints are cleared however the session ends.
        struct Session {
            CZelMap& map;
            explicit Session(CZelMap& m) : map(m) { map.InitDebugCallBacks(); }
            ~Session() { map.DeleteDebugCallBacks(); }
        } session(*this);
        _InitEmd();
        _EnsureAllAdaptersLoaded();  // the abort flag is left as it is

        struct Hook {
            CZelMap& map;
            explicit Hook(CZelMap& m) : map(m) {
                if (g_pfMapEventJavaCallback) g_pfMapEventJavaCallback(map, 1);
            }
            ~Hook() {
                if (g_pfMapEventJavaCallback) g_pfMapEventJavaCallback(map, 0);
            }
        } hook(*this);

        char message[256];
        message[0] = '\0';
        unsigned short result = g_ZelEngine.DebugMapInstance(_pInstance, ZelToHandle(this), _pOptions, _pCardInfos,
                                                             static_cast<unsigned short>(_nCardCount), 0, _pEmd,
                                                             message, static_cast<int>(sizeof message), &_debugBlock);
        message[sizeof message - 1] = '\0';
        Property(ZEL_PROP_ERROR_MSG).Set(message);
        Property(ZEL_PROP_ERROR_CODE).Set(static_cast<int>(result));
        return ZEL_OK;
    });
}

// Breakpoints.

int CZelMap::AddBreakPoint(const char* name, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9) {
    (void)a2;  // not stored
    return ZelFrame("CZelMap::AddBreakPoint", [&](const char* self) {
        ZelCheckArg(name, self);
        int count = _debugBlock.breakPointCount;
        // A full table is refused with the same status as a bad argument, and nothing is stored.
        if (count < 0 || count >= ZEL_DEBUG_MAX_BREAKPOINTS) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
        size_t length = strnlen(name, sizeof(tagBreakPoint::name));
        // The search stops at the size of the field, so a length equal to that size means there is
        // no room for the terminator. Such a name is refused rather than cut, since a shortened
        // name could denote something else.
        if (length >= sizeof(tagBreakPoint::name)) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
        tagBreakPoint& b = _debugBlock.breakPoints[count];
        memcpy(b.name, name, length);
        b.name[length] = '\0';
        b.arg3 = a3;
        b.arg4 = a4;
        // Narrowed to the field's width: an a5 of 300 is kept as 44. Arguments a7 to a9 keep their
        // low 16 bits in the same way, so 65537 becomes 1.
        b.arg5 = static_cast<unsigned char>(a5);
        b.arg6 = a6;
        b.arg7 = static_cast<unsigned short>(a7);
        b.arg8 = static_cast<unsigned short>(a8);
        b.arg9 = static_cast<unsigned short>(a9);
        // Counted only after the entry is completely written, so a refused call leaves the list as
        // it was.
        _debugBlock.breakPointCount = count + 1;
        return ZEL_OK;
    });
}

// The entries themselves stay in the block; the next AddBreakPoint overwrites them from slot 0.
void CZelMap::RemoveAllBreakPoints() { _debugBlock.breakPointCount = 0; }

// The debugger's view of the run.

void CZelMap::SetDebugOffSet(int offset) { _nDebugOffset = offset; }
// The offset is a position in the rule text. GetRuleData starts there and treats a negative offset
// as 0, while the debug method receives it unchanged.
int CZelMap::GetDebugOffSet() const { return _nDebugOffset; }

// Keeps the pointer without copying the bytes, so the stack must outlive its use through GetStack.
void CZelMap::SetStackInfo(int length, unsigned char* stack) {
    _nStackLen = length;
    _pStack = stack;
}
unsigned char* CZelMap::GetStack() const { return _pStack; }
int CZelMap::GetStackLen() const { return _nStackLen; }
int CZelMap::IsStackInitialized() const { return _bStackInitialized; }
void CZelMap::SetInitializeStack(int value) { _bStackInitialized = value; }

// Returns the kind itself as the positive answer. The largest breakable kind is 453, so it fits a
// short and cannot be mistaken for -1.
short CZelMap::ObjectIsBreakable(unsigned char* object) {
    if (!object) return -1;
    unsigned short kind = ReadU16(object);
    return IsBreakableKind(kind) ? static_cast<short>(kind) : static_cast<short>(-1);
}

int CZelMap::ObjectIsBreakable(long object) {
    return ObjectIsBreakable(reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(object)));
}

// Gives 1 plus the number of breakable records that begin between start and end. Each record has a
// two-byte kind, a two-byte length and then that many bytes. For kinds 260, 262 and 288 with
// lengths 8, 0 and 4 the walk steps 12, 4 and 8 bytes, and the result is 3.
int CZelMap::GetStackPos(long end, long start) {
    int position = 1;
    if (!start) return position;
    // A record whose header does not fit before `end` ends the walk.
    const auto* at = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(start));
    const auto* stop = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(end));
    // A record whose length reaches beyond the end makes the first test fail, and that test must
    // come first because the difference would otherwise be negative and turn into a huge size.
    while (at < stop && static_cast<size_t>(stop - at) >= 4) {
        if (IsBreakableKind(ReadU16(at))) ++position;
        at += 4 + static_cast<size_t>(ReadU16(at + 2));
    }
    return position;
}

// Questions about the stop being reported, passed on to the engine with the
// context of the callback that calls the debug method.

int CZelMap::GetDebugPlace(tagDebugPlace* place) {
    return ZelFrame("CZelMap::GetDebugPlace", [&](const char* self) {
        ZelCheckArg(place, self);
        if (!_pDebugContext) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
        if (!g_ZelEngine.GetDebugPlace) ZelRaise(ZEL_E_LOAD_LIBRARY, self);
        int rc = g_ZelEngine.GetDebugPlace(_pDebugContext, place);
        if (rc != ZEL_OK) ZelRaise(rc, self);
        return ZEL_OK;
    });
}

int CZelMap::GetDebugField(unsigned int index, tagDebugField* field) {
    return ZelFrame("CZelMap::GetDebugField", [&](const char* self) {
        ZelCheckArg(field, self);
        if (!_pDebugContext) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
        if (!g_ZelEngine.GetDebugField) ZelRaise(ZEL_E_LOAD_LIBRARY, self);
        int rc = g_ZelEngine.GetDebugField(_pDebugContext, index, field);
        if (rc != ZEL_OK) ZelRaise(rc, self);
        return ZEL_OK;
    });
}

int CZelMap::EvaluateDebugExpression(const char* expression, tagDebugValue* value, char* type,
                                     unsigned int typeSize) {
    return ZelFrame("CZelMap::EvaluateDebugExpression", [&](const char* self) {
        ZelCheckArg(expression, self);
        ZelCheckArg(value, self);
        if (!_pDebugContext) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
        if (!g_ZelEngine.EvaluateDebugExpression) ZelRaise(ZEL_E_LOAD_LIBRARY, self);
        char text[ZEL_DEBUG_VALUE_TEXT_SIZE];
        text[0] = '\0';
        tagDisplayData item;
        memset(&item, 0, sizeof item);
        int rc = g_ZelEngine.EvaluateDebugExpression(_pDebugContext, expression, &item, text, sizeof text);
        text[sizeof text - 1] = '\0';
        if (rc != ZEL_OK) {
            // The reason why it does not compile goes into the value text.
            snprintf(value->text, sizeof value->text, "%s", text);
            SetLengthText(*value, static_cast<long long>(strlen(value->text)));
            if (type && typeSize) type[0] = '\0';
            ZelRaise(rc, self);
        }
        if (type && typeSize) snprintf(type, typeSize, "%s", text);
        // Formatted as a rule's value is; a null value shows as "null".
        snprintf(value->text, sizeof value->text, "null");
        SetLengthText(*value, -1);
        GetDebugData(this, _pDebugContext, &item, value);
        if (strcmp(value->length, "-1") == 0) SetLengthText(*value, static_cast<long long>(strlen(value->text)));
        return ZEL_OK;
    });
}

// Value formatting. Every text is bounded by the value record it goes into.

void CZelMap::GetDebugData(CZelMap* map, void* context, tagDisplayData* item, tagDebugValue* value) {
    if (!item || !value) return;
    // The order of the tests decides for items with several bits. A text item in decimal form is
    // not taken as text; it passes the binary and none tests and ends in GetMPData. The date bit
    // wins over all kinds.
    bool text = (item->kind & ZEL_DISPLAY_TEXT) && !(item->form & (ZEL_DISPLAY_DECIMAL | ZEL_DISPLAY_NO_VALUE));
    if (text || (item->dateFlags & ZEL_DISPLAY_DATE_TIME)) {
        GetTextData(map, context, item, value);
    } else if (item->kind & ZEL_DISPLAY_BINARY) {
        GetBinaryData(map, context, item, value);
    } else if (item->kind & ZEL_DISPLAY_NONE) {
        // The presets stay: the rule text is shown.
    } else if (item->form & ZEL_DISPLAY_DECIMAL) {
        GetMPData(map, context, item, value);
    } else if (item->form & ZEL_DISPLAY_NO_VALUE) {
        // Nothing to show; the presets stay.
    } else {
        // An unknown item gets length -1, which makes StartCall show the rule text instead.
        value->text[0] = '\0';
        SetLengthText(*value, -1);
    }
}

void CZelMap::GetTextData(CZelMap*, void* context, tagDisplayData* item, tagDebugValue* value) {
    if (!item || !value) return;
    bool inPlace = false;
    // The date bit alone is not enough: with a nonzero kind the bytes are shown as ordinary text
    // below.
    if ((item->dateFlags & ZEL_DISPLAY_DATE_TIME) && item->kind == 0) {
        // A date record is never stored in place.
        const unsigned char* bytes = ItemBytes(context, *item, inPlace);
        const auto* date = inPlace ? nullptr : reinterpret_cast<const tagDisplayDate*>(bytes);
        value->text[0] = '\0';
        if (date) {
            int used = 0;
            // An impossible date is left out and the time still shown, and the other way round.
            // Month 3, day 7, year 2024, 9 hours 5 minutes gives "3/7/2024 9:5" with length 12, as
            // nothing is padded with zeros.
            if (date->month >= 1 && date->month <= 12 && date->day >= 1 && date->day <= 31)
                used = snprintf(value->text, sizeof value->text, "%d/%d/%d ", date->month, date->day, date->year);
            if (date->hour <= 23 && date->minute <= 59)
                snprintf(value->text + used, sizeof value->text - static_cast<size_t>(used), "%d:%d", date->hour,
                         date->minute);
        }
        SetLengthText(*value, static_cast<long long>(strlen(value->text)));
        return;
    }
    const unsigned char* bytes = ItemBytes(context, *item, inPlace);
    size_t n = bytes ? std::min<size_t>(item->length, ZEL_DEBUG_TEXT_MAX) : 0;
    if (inPlace) n = std::min(n, sizeof item->data);
    // Zero bytes become blanks, since the first one would otherwise end the text early for the
    // debug method.
    for (size_t i = 0; i < n; ++i) value->text[i] = bytes[i] ? static_cast<char>(bytes[i]) : ' ';
    value->text[n] = '\0';
    // Reports the item's full length, even when fewer bytes were copied, so the reader can tell
    // that the text was cut.
    snprintf(value->length, sizeof value->length, "%d", static_cast<int>(item->length));
}

// The number is read from the data member itself, whatever the form says, and GetData is not
// asked. Lengths 1 and 2 read that many bytes; other lengths read four. The value is unsigned, and
// its sign comes from the form bit.
void CZelMap::GetBinaryData(CZelMap*, void*, tagDisplayData* item, tagDebugValue* value) {
    if (!item || !value) return;
    unsigned long number;
    if (item->length == 1) {
        unsigned char v;
        memcpy(&v, &item->data, sizeof v);
        number = v;
    } else if (item->length == 2) {
        unsigned short v;
        memcpy(&v, &item->data, sizeof v);
        number = v;
    } else {
        uint32_t v;
        memcpy(&v, &item->data, sizeof v);
        number = v;
    }
    snprintf(value->text, sizeof value->text, "%s%lu", (item->form & ZEL_DISPLAY_MINUS) ? "-" : "", number);
    snprintf(value->length, sizeof value->length, "%d", static_cast<int>(item->length));
}

// Each byte holds one digit. The digits 1 2 3 4 5 with fraction 2 and the negative bit give
// "-123.45" and length 7, which counts the sign and the point.
void CZelMap::GetMPData(CZelMap*, void* context, tagDisplayData* item, tagDebugValue* value) {
    if (!item || !value) return;
    bool inPlace = false;
    const unsigned char* digits = ItemBytes(context, *item, inPlace);
    size_t total = digits ? item->digits : 0;
    if (inPlace) total = std::min(total, sizeof item->data);
    // Limited to the digits present, so the subtraction in the loop cannot wrap. With fraction 0
    // the point's position equals total, which the loop does not reach, so no point is written.
    size_t fraction = std::min<size_t>(item->fraction, total);
    // At most 255 digits, a sign and a point: well inside the text.
    size_t at = 0;
    if (item->sign & ZEL_DISPLAY_NEGATIVE) value->text[at++] = '-';
    for (size_t i = 0; i < total; ++i) {
        if (i == total - fraction) value->text[at++] = '.';
        value->text[at++] = digits[i] <= 9 ? static_cast<char>('0' + digits[i]) : '?';
    }
    value->text[at] = '\0';
    SetLengthText(*value, static_cast<long long>(at));
}

void CZelMap::GetRuleData(CZelMap* map, void* context, tagDisplayData*, tagDebugValue* value) {
    if (!value) return;
    auto* c = static_cast<tagDebugContext*>(context);
    value->text[0] = '\0';
    if (!c) {
        SetLengthText(*value, 0);
        return;
    }
    unsigned long long total = c->ruleTextLength;
    unsigned long long offset = map && map->GetDebugOffSet() > 0 ? static_cast<unsigned>(map->GetDebugOffSet()) : 0;
    // Only the text from the offset to the rule's end is there to be shown.
    unsigned long long n = offset < total ? std::min<unsigned long long>(total - offset, ZEL_DEBUG_RULE_TEXT_MAX) : 0;
    size_t got = 0;
    if (n) {
        if (c->window && offset >= c->windowStart && offset + n <= c->windowEnd) {
            memcpy(value->text, c->window + (offset - c->windowStart), static_cast<size_t>(n));
            got = static_cast<size_t>(n);
        } else {
            tagDisplayData& own = c->display;
            own.data = nullptr;
            own.length = static_cast<unsigned>(n);
            own.offset = static_cast<unsigned>(offset);
            own.engineValue = c->dataValue;
            own.form = 0;
            if (g_ZelEngine.GetData && g_ZelEngine.GetData(c, &own) == 0 && own.data) {
                got = std::min<size_t>(static_cast<size_t>(n), own.length);
                memcpy(value->text, own.data, got);
            }
        }
    }
    value->text[got] = '\0';
    SetLengthText(*value, static_cast<long long>(offset < total ? total - offset : 0));
}
