/* Map debugging, for a debugger written in C++ that links to libzel.
 *
 * A debugger runs a map with CZelMap::Debug() instead of zelMapRun. The
 * engine then calls back for every rule and function it evaluates, and the
 * map passes each call on to the debugger's debug method with the value
 * being evaluated as text, the rule's location text and a few numbers:
 *
 *   kind                      i1      i2         i3     i4      i5      i6          location  text
 *   ZEL_DEBUG_RULE_START      rule    rule flag  0      offset  length  0           rule's    value text
 *   ZEL_DEBUG_RULE_STOP       rule    rule flag  value  0       0       stop value  rule's    stop text
 *   ZEL_DEBUG_FUNCTION_START  number  0          0      offset  length  0           rule's    value text
 *   ZEL_DEBUG_FUNCTION_STOP   number  0          0      0       0       0           rule's    stop text
 *   ZEL_DEBUG_STACK_READY     0       0          0      0       0       0           null      stop text
 *
 * ZEL_DEBUG_STACK_READY comes once, before the first rule stop, while the
 * map's "stack initialised" value is 0 (it is then set to 1). `offset` is
 * the debug offset (SetDebugOffSet); `length` is the value's length, or for
 * a value shown as rule text the rule text's length from the offset on; the
 * rule flag is 1 for a rule with a location, else the engine's own flag.
 * The location is null when the rule has none. Texts are lent for the call.
 *
 * The methods are called on the thread that runs Debug(). setDebugMode may
 * come from any thread; ZEL_DEBUG_MODE_STOP (6) stops the run at the next
 * callback (no debug method is called any more) and aborts the map.
 * Breakpoints are added before Debug() or from inside the debug method.
 *
 * C++ only: these are members of the library's map class and free functions
 * with C++ linkage, exported by name. Nothing else of the class is
 * available; a map is made, configured and destroyed through the zelMap*
 * functions, and CZelMap::FromHandle gives the map behind a handle. No
 * member lets an exception out: the ones that can fail return a status and
 * store it as the calling thread's last error. */
#ifndef ZEL_DEBUG_H
#define ZEL_DEBUG_H

#ifndef __cplusplus
#error "zel_debug.h is for C++ debuggers; C hosts use zel.h"
#endif

#include "zel_engine.h"
#include "zel_map.h"

#define ZEL_DEBUG_API ZEL_API

/* Kinds of debug-method calls. */
#define ZEL_DEBUG_RULE_START 1
#define ZEL_DEBUG_RULE_STOP 2
#define ZEL_DEBUG_FUNCTION_START 3
#define ZEL_DEBUG_FUNCTION_STOP 4
#define ZEL_DEBUG_STACK_READY 5

/* A debugger's debug method. */
typedef void (*ZEL_DEBUG_METHOD)(ZELOBJ* map, int kind, int i1, int i2, int i3, int i4, int i5, int i6,
                                 const char* location, const char* text);

/* Sizes of a value text and of its length text. */
#define ZEL_DEBUG_VALUE_TEXT_SIZE 2049
#define ZEL_DEBUG_VALUE_LENGTH_SIZE 56
/* The longest text copied from a text item, and from the rule text. */
#define ZEL_DEBUG_TEXT_MAX 1024
#define ZEL_DEBUG_RULE_TEXT_MAX 2048

/* A value as the formatting members build it (2105 bytes): its text and its
 * length as decimal text, both NUL-terminated. */
struct tagDebugValue {
    char text[ZEL_DEBUG_VALUE_TEXT_SIZE];     /*    0 */
    char length[ZEL_DEBUG_VALUE_LENGTH_SIZE]; /* 2049 */
};

/* The debug callbacks, whose addresses InitDebugCallBacks puts into the
 * debug block; `map` is the block's map. 0 when the debug mode is
 * ZEL_DEBUG_MODE_STOP (or `map` is no map), else 1. */
ZEL_DEBUG_API int StartDebugRule(void* map, short number, unsigned short item, void* context);
ZEL_DEBUG_API int StopDebugRule(void* map, short number, void* context, unsigned int value);
ZEL_DEBUG_API int StartDebugFunction(void* map, short number, unsigned short item, void* context);
ZEL_DEBUG_API int StopDebugFunction(void* map, short number, void* context);

#ifndef ZEL_BUILDING_LIBRARY
/* The debugging members of a map. Never made, copied or destroyed here. */
class CZelMap {
public:
    /* The map behind a handle; null (and the last error -19 or -18) when the
     * handle is no map. */
    ZEL_DEBUG_API static CZelMap* FromHandle(ZELOBJ* map);

    /* Replaces the debug method; null switches the calls off. */
    ZEL_DEBUG_API void RegisterDebugMethod(ZEL_DEBUG_METHOD method);
    /* Runs the map under the debugger on the calling thread: the callbacks
     * are set up, every card gets its adapter, the engine's DebugMapInstance
     * runs, its result lands in the ErrorCode and ErrorMsg properties, and
     * the callbacks and breakpoints are cleared. Unlike zelMapRun it leaves
     * an earlier abort in force. 0, or the status that kept the engine from
     * running (-20 no instance, -29 no engine, a card's adapter failure). */
    ZEL_DEBUG_API int Debug();
    ZEL_DEBUG_API void InitDebugCallBacks();
    ZEL_DEBUG_API void DeleteDebugCallBacks();
    ZEL_DEBUG_API void setDebugMode(int mode);
    /* Adds a breakpoint (argument 2 is not stored): 0; -8 for a null name;
     * -9 when 256 are set or the name is longer than 263 characters (nothing
     * changes). */
    ZEL_DEBUG_API int AddBreakPoint(const char* name, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9);
    ZEL_DEBUG_API void RemoveAllBreakPoints();
    /* The rule-text offset from which a rule's text is shown. */
    ZEL_DEBUG_API void SetDebugOffSet(int offset);
    ZEL_DEBUG_API int GetDebugOffSet() const;
    /* The engine's object stack that the debugger inspects (not copied). */
    ZEL_DEBUG_API void SetStackInfo(int length, unsigned char* stack);
    ZEL_DEBUG_API unsigned char* GetStack() const;
    ZEL_DEBUG_API int GetStackLen() const;
    ZEL_DEBUG_API int IsStackInitialized() const;
    ZEL_DEBUG_API void SetInitializeStack(int value);
    /* The 16-bit kind at the start of an object record when it is a kind a
     * breakpoint can stop at, else -1. */
    ZEL_DEBUG_API static short ObjectIsBreakable(unsigned char* object);
    ZEL_DEBUG_API static int ObjectIsBreakable(long object);
    /* 1 plus the breakable records from `start` up to `end` (addresses);
     * each record is a 16-bit kind, a 16-bit size and `size` bytes. */
    ZEL_DEBUG_API static int GetStackPos(long end, long start);
    /* The value formatting of the callbacks: `item` into `value`, reading
     * the engine's `context` (a tagDebugContext) where needed. */
    ZEL_DEBUG_API static void GetDebugData(CZelMap* map, void* context, tagDisplayData* item, tagDebugValue* value);
    ZEL_DEBUG_API static void GetTextData(CZelMap* map, void* context, tagDisplayData* item, tagDebugValue* value);
    ZEL_DEBUG_API static void GetBinaryData(CZelMap* map, void* context, tagDisplayData* item, tagDebugValue* value);
    ZEL_DEBUG_API static void GetMPData(CZelMap* map, void* context, tagDisplayData* item, tagDebugValue* value);
    ZEL_DEBUG_API static void GetRuleData(CZelMap* map, void* context, tagDisplayData* item, tagDebugValue* value);

    /* Questions about the stop being reported, asked from inside the debug
     * method (or from a thread it waits for): -20 at any other time. See
     * tagDebugPlace and tagDebugField in zel/zel_engine.h and
     * docs/debugging.md. Where the run stands: the current record's card,
     * number and byte offset, the rule's output card and field. */
    ZEL_DEBUG_API int GetDebugPlace(tagDebugPlace* place);
    /* Field `index` (0 to place.fieldCount - 1) of the current record:
     * its declared type, its converted value and its bytes as read; -9 past
     * the last field or without a current record. */
    ZEL_DEBUG_API int GetDebugField(unsigned int index, tagDebugField* field);
    /* Compiles `expression` of the map language as a rule of the current
     * output card reads it (the fields of the current record, lookups,
     * functions) and evaluates it: `value` shows it as the rule values are
     * shown ("null" for null; "error: " and the reason when it fails as a
     * rule would), `type` (may be null) receives its type ("decimal"). -9
     * when it does not compile, with the reason in value->text. */
    ZEL_DEBUG_API int EvaluateDebugExpression(const char* expression, tagDebugValue* value, char* type,
                                              unsigned int typeSize);

    CZelMap() = delete;
    ~CZelMap() = delete;
    CZelMap(const CZelMap&) = delete;
    CZelMap& operator=(const CZelMap&) = delete;
};
#endif

#endif
