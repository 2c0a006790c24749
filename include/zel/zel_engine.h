/* Entry points of the engine libraries that libzel opens beside itself:
 * platapi (the engine), orvrmgr (the resource manager), orvadpt (the adapter
 * library) and coreapi (debug values). Each library exports these names with
 * C linkage; libzel resolves them by name at run time. An engine entry point
 * never lets an exception out: failures are results. */
#ifndef ZEL_ENGINE_H
#define ZEL_ENGINE_H

#include "zel_map.h"

struct tagDebugBlock;
struct tagDisplayData;

ZEL_BEGIN_DECLS

/* platapi */
typedef int (*ZEL_PFN_InitPAPI)(int argument);            /* non-zero: failure */
typedef int (*ZEL_PFN_ExitPAPI)(void);
typedef int (*ZEL_PFN_RefreshResourceNames)(int argument); /* non-zero: failure */
/* Loads a map set from the file `source` (image null) or from `image` of
 * `imageSize` bytes (source is then the caller's second name, may be null).
 * Gives the engine's own options and card records; *error non-zero on failure
 * (the result is then null). */
typedef void* (*ZEL_PFN_LoadMapSet)(const char* source, tagExecutionOptions** options, tagCardInfo** cardInfos,
                                    unsigned short* cardCount, unsigned short* error, const char* image,
                                    unsigned int imageSize);
typedef void (*ZEL_PFN_FreeMapSet)(void* mapSet, tagExecutionOptions* options, tagCardInfo* cardInfos);
typedef int (*ZEL_PFN_RunMapSet)(void);                   /* resolved, never called */
typedef void* (*ZEL_PFN_LoadMapInstance)(void* mapSet);   /* null on failure */
typedef void* (*ZEL_PFN_LoadMapInstanceEx)(void* mapSet, ZEL_REPORT_FUNCTION* report, void** context);
typedef void (*ZEL_PFN_FreeMapInstance)(void* instance);
/* Runs the whole transformation on the calling thread; 0 is success. The
 * message buffer receives a NUL-terminated text of at most messageSize - 1
 * characters. */
typedef unsigned short (*ZEL_PFN_RunMapInstance)(void* instance, ZELOBJ* map, tagExecutionOptions* options,
                                                 tagCardInfo* cardInfos, unsigned short cardCount, int reserved,
                                                 tagEmdRecord* emd, char* message, int messageSize);
typedef unsigned short (*ZEL_PFN_DebugMapInstance)(void* instance, ZELOBJ* map, tagExecutionOptions* options,
                                                   tagCardInfo* cardInfos, unsigned short cardCount, int reserved,
                                                   tagEmdRecord* emd, char* message, int messageSize,
                                                   struct tagDebugBlock* debug);
typedef void (*ZEL_PFN_FreeEchoData)(tagEmdRecord* emd);
typedef int (*ZEL_PFN_MapSetCardCharset)(void* mapSet, unsigned short card, unsigned char charset);
/* The calling thread's last load diagnostics ("file:line:column: message"
 * lines); copied like zelStringCopyHelper. Not among the resolved entry
 * points that a missing one makes the load fail. */
typedef int (*ZEL_PFN_GetLoadDiagnostic)(char* buffer, unsigned int* length);

/* orvrmgr */
typedef int (*ZEL_PFN_RMCreateAdapterObject)(ZELOBJ* card, unsigned short adapterType, ZELOBJ** adapter);
/* force 0: -20 while the adapter is busy (the caller keeps it); force 1 always destroys. */
typedef int (*ZEL_PFN_RMDestroyAdapterObject)(ZELOBJ* adapter, int force);

/* The connection through which the engine drives `adapter`: made from the
 * connection table of the adapter's type, or null (result 0) when the type
 * has none. The engine connects it before the first call and disconnects and
 * destroys it after the last. */
typedef int (*ZEL_PFN_RMCreateConnectionObject)(ZELOBJ* adapter, ZELOBJ** connection);
typedef int (*ZEL_PFN_RMDestroyConnectionObject)(ZELOBJ* connection);
/* Further entry points of orvrmgr, not resolved by libzel: the engine's
 * RefreshResourceNames calls RMRefreshResourceNames (re-reads the plug-in
 * configuration: 0 or the first fault's status); RMGetLastMessage copies the
 * calling thread's last resource-manager message like zelStringCopyHelper. */
typedef int (*ZEL_PFN_RMRefreshResourceNames)(int argument);
typedef int (*ZEL_PFN_RMGetLastMessage)(char* buffer, unsigned int* length);
/* RMGetAdapterNames copies the names of every adapter type it knows (built
 * in, configured, shipped beside libzel), separated by ", ", like
 * zelStringCopyHelper: for messages about a name that is no adapter. */
typedef int (*ZEL_PFN_RMGetAdapterNames)(char* buffer, unsigned int* length);

/* orvadpt */
#define ZEL_ADAPTER_TYPE_NONE 0xFFFF
typedef unsigned short (*ZEL_PFN_GetAdptFromString)(const char* name, int kind);
typedef int (*ZEL_PFN_LoadEncoder)(const char* name, void** ignored1, void** ignored2, const void** table);

/* coreapi: the value of a debug display item (see the debug records below).
 * libzel opens it beside the other engine libraries. */
typedef int (*ZEL_PFN_GetData)(void* context, struct tagDisplayData* item);

ZEL_END_DECLS

/* Debug runs.
 *
 * DebugMapInstance runs a map like RunMapInstance and reports every rule and
 * function it evaluates through the four callbacks of the debug block. Each
 * callback gets the map (the block's `map`) first and the engine's context
 * (tagDebugContext) last, and returns 1 to go on or 0 to stop (the debug mode
 * is ZEL_DEBUG_MODE_STOP: the run ends as an aborted run does):
 *   startRule(map, rule number, item, context)      a rule starts; `item`
 *       indexes context->items, the value being evaluated
 *   stopRule(map, rule number, context, value)       a rule ends; `value` is
 *       passed on to the debugger unchanged
 *   startFunction(map, function number, item, context)
 *   stopFunction(map, function number, context)
 * The callbacks run on the thread of the run. The mode may be changed from
 * any thread while the run goes on: read it with an atomic load. The
 * breakpoint table is filled before the run, or changed from inside a
 * callback (while the run waits for it).
 *
 * Records keep the engine's 32-bit layout (offsets in the comments), with
 * named reserved bytes for what libzel does not read. */
#define ZEL_DEBUG_MODE_PREPARED (-1) /* set while a debug run is prepared */
#define ZEL_DEBUG_MODE_NONE 0
#define ZEL_DEBUG_MODE_STOP 6        /* every callback answers 0; the map is aborted */
#define ZEL_DEBUG_MAX_BREAKPOINTS 256
#define ZEL_DEBUG_BREAKPOINT_NAME_SIZE 264 /* a name of at most 263 characters and its NUL */

typedef int (*ZEL_PFN_StartDebugRule)(void* map, short number, unsigned short item, void* context);
typedef int (*ZEL_PFN_StopDebugRule)(void* map, short number, void* context, unsigned int value);
typedef int (*ZEL_PFN_StartDebugFunction)(void* map, short number, unsigned short item, void* context);
typedef int (*ZEL_PFN_StopDebugFunction)(void* map, short number, void* context);

/* One breakpoint (288 bytes): the debugger's AddBreakPoint arguments, whose
 * meaning the engine defines. */
typedef struct tagBreakPoint {
    char name[ZEL_DEBUG_BREAKPOINT_NAME_SIZE]; /*   0: NUL-terminated */
    int arg3;                                  /* 264 */
    int arg4;                                  /* 268 */
    unsigned char arg5;                        /* 272: the low 8 bits */
    unsigned char reserved273[3];              /* 273 */
    int arg6;                                  /* 276 */
    unsigned short arg7;                       /* 280 */
    unsigned short arg8;                       /* 282 */
    unsigned short arg9;                       /* 284 */
    unsigned char reserved286[2];              /* 286: not written */
} tagBreakPoint;

/* The debug block of a map, handed to DebugMapInstance (73756 bytes). */
typedef struct tagDebugBlock {
    ZEL_PFN_StartDebugRule startRule;                   /*     0 */
    ZEL_PFN_StopDebugRule stopRule;                     /*     4 */
    ZEL_PFN_StartDebugFunction startFunction;           /*     8 */
    ZEL_PFN_StopDebugFunction stopFunction;             /*    12 */
    int mode;                                           /*    16: ZEL_DEBUG_MODE_* or the debugger's own */
    int breakPointCount;                                /*    20: 0 to ZEL_DEBUG_MAX_BREAKPOINTS */
    tagBreakPoint breakPoints[ZEL_DEBUG_MAX_BREAKPOINTS]; /*  24 */
    void* map;                                          /* 73752: the map while debugging, else null */
} tagDebugBlock;

/* Bits of tagDisplayData.sign, .dateFlags, .kind and .form. */
#define ZEL_DISPLAY_NEGATIVE 0x01   /* sign: a negative decimal */
#define ZEL_DISPLAY_DATE_TIME 0x04  /* dateFlags: data points at a tagDisplayDate */
#define ZEL_DISPLAY_TEXT 0x01       /* kind: text bytes */
#define ZEL_DISPLAY_BINARY 0x02     /* kind: a number stored in place (1, 2 or 4 bytes) */
#define ZEL_DISPLAY_NONE 0x04       /* kind: no value; the rule text is shown */
#define ZEL_DISPLAY_DECIMAL 0x04    /* form: data points at one digit value (0 to 9) a byte */
#define ZEL_DISPLAY_NO_VALUE 0x08   /* form: no value */
#define ZEL_DISPLAY_MINUS 0x10      /* form: a binary shown with a leading minus (in place: its magnitude) */
#define ZEL_DISPLAY_IN_PLACE 0x20   /* form: the value is stored in `data` itself */

/* One item that the engine evaluates (44 bytes). A null `data` (and no
 * ZEL_DISPLAY_IN_PLACE) is fetched with GetData(context, item), which sets
 * `data` (and may lower `length`). */
typedef struct tagDisplayData {
    void* data;                   /*  0: text bytes, digit values or a tagDisplayDate; or the value in place */
    unsigned char sign;           /*  4 */
    unsigned char fraction;       /*  5: fraction digits of a decimal */
    unsigned char digits;         /*  6: all digits of a decimal */
    unsigned char dateFlags;      /*  7 */
    unsigned char reserved8[4];   /*  8 */
    unsigned char kind;           /* 12 */
    unsigned char form;           /* 13 */
    unsigned char reserved14[2];  /* 14 */
    unsigned int length;          /* 16: in bytes */
    unsigned int offset;          /* 20: start of the wanted part (the context's own record) */
    unsigned char reserved24[4];  /* 24 */
    unsigned int engineValue;     /* 28: what GetData needs (the context's own record) */
    unsigned char reserved32[12]; /* 32 */
} tagDisplayData;

/* A date and time value (28 bytes). */
typedef struct tagDisplayDate {
    unsigned char reserved0[16];  /*  0 */
    unsigned short year;          /* 16 */
    unsigned short month;         /* 18: 1 to 12 */
    unsigned short day;           /* 20: 1 to 31 */
    unsigned char reserved22[2];  /* 22 */
    unsigned short hour;          /* 24: 0 to 23; more: the value has no time */
    unsigned short minute;        /* 26: 0 to 59 */
} tagDisplayDate;

/* One record of the map's object table (88 bytes). */
typedef struct tagDebugObjectRecord {
    unsigned char reserved0[82];  /*  0 */
    unsigned short stopValue;     /* 82: passed to the debugger when a rule stops */
    unsigned char reserved84[4];  /* 84 */
} tagDebugObjectRecord;

/* One rule (84 bytes). */
typedef struct tagDebugRuleRecord {
    unsigned char reserved0[4];   /*  0 */
    unsigned short location;      /*  4: index into tagDebugContext.locations; 0: the rule has none */
    unsigned char reserved6[78];  /*  6 */
} tagDebugRuleRecord;

/* Where a rule stands (16 bytes). */
typedef struct tagDebugLocationRecord {
    unsigned short number;        /*  0: 1-based number of the location text */
    unsigned char reserved2[14];  /*  2 */
} tagDebugLocationRecord;

/* The map as the engine holds it (388 bytes). Location text n (from 1)
 * starts 6 bytes into the slot at locationTexts + ((n - 1) << (locationShift
 * AND 31)) and is NUL-terminated. */
typedef struct tagDebugMapHeader {
    unsigned char reserved0[32];     /*   0 */
    tagDebugObjectRecord* objects;   /*  32 */
    unsigned char reserved36[328];   /*  36 */
    const char* locationTexts;       /* 364 */
    unsigned char reserved368[16];   /* 368 */
    unsigned short locationShift;    /* 384 */
    unsigned char reserved386[2];    /* 386 */
} tagDebugMapHeader;

/* The engine's context, the last argument of every debug callback (7232
 * bytes as libzel reads it; the engine may keep more after it). The rule
 * text window holds the current rule's text from windowStart to windowEnd;
 * a part outside it is fetched with GetData(context, &display) after libzel
 * set display.offset and display.length to the part wanted and
 * display.engineValue to dataValue: GetData points display.data at the text
 * and sets display.length to the bytes there (at most those asked). */
typedef struct tagDebugContext {
    unsigned char reserved0[1028];        /*    0 */
    tagDebugMapHeader* header;            /* 1028 */
    unsigned char reserved1032[12];       /* 1032 */
    tagDebugLocationRecord* locations;    /* 1044 */
    unsigned char reserved1048[8];        /* 1048 */
    unsigned int dataValue;               /* 1056 */
    unsigned char reserved1060[16];       /* 1060 */
    const char* stopText;                 /* 1076: passed to the debugger when a rule or function stops */
    unsigned char reserved1080[32];       /* 1080 */
    tagDisplayData* items;                /* 1112: indexed by the start callbacks' item */
    tagDebugRuleRecord* rules;            /* 1116 */
    unsigned char reserved1120[248];      /* 1120 */
    tagDisplayData display;               /* 1368: the context's own record, for rule text */
    unsigned char reserved1412[196];      /* 1412 */
    const char* window;                   /* 1608: the rule text window in memory */
    unsigned char reserved1612[12];       /* 1612 */
    unsigned int windowStart;             /* 1624: rule-text offset of window[0] */
    unsigned int windowEnd;               /* 1628: rule-text offset just past the window */
    unsigned char reserved1632[34];       /* 1632 */
    unsigned short objectIndex;           /* 1666: the current record of header->objects */
    unsigned char reserved1668[8];        /* 1668 */
    unsigned short ruleIndex;             /* 1676: the current record of rules */
    unsigned char reserved1678[114];      /* 1678 */
    unsigned int ruleTextLength;          /* 1792: of the current rule */
    unsigned char reserved1796[2104];     /* 1796 */
    char scratch[3328];                   /* 3900: the engine's own work area */
    int ruleFlag;                         /* 7228: for a rule without location */
} tagDebugContext;

/* What a debugger asks about the stop it is at, through the context of the
 * callback being made (coreapi: GetDebugPlace, GetDebugField,
 * EvaluateDebugExpression; valid only while that callback runs, on its
 * thread or on one the callback waits for). Texts are lent until the next
 * call of these three or the end of the callback. */

/* Where the run stands (44 bytes). The current record is that of the
 * rule's source card; none (card 0) while a rule runs once per group, for a
 * header or trailer, or for a reject. */
#define ZEL_DEBUG_NO_OFFSET 0xFFFFFFFFFFFFFFFFull /* the record comes from a key index, which keeps no offsets */
typedef struct tagDebugPlace {
    unsigned long long record;    /*  0: number of the current record in its card, from 1 */
    unsigned long long offset;    /*  8: byte offset of its first byte in the card's input, or ZEL_DEBUG_NO_OFFSET */
    const char* card;             /* 16: name of the card of the record; "" for none */
    const char* output;           /* 20: name of the output card of the current rule */
    const char* field;            /* 24: the output field the rule computes; "" for a where, key, header... */
    unsigned int cardNumber;      /* 28: number of the card of the record (inputs first, from 1); 0: none */
    unsigned int fieldCount;      /* 32: fields that GetDebugField gives, 0 to fieldCount - 1 */
    unsigned int length;          /* 36: bytes of the record as read (without its terminator) */
    const char* bytes;            /* 40: those bytes (not NUL-terminated) */
} tagDebugPlace;

/* Kinds of tagDebugField.status. */
#define ZEL_DEBUG_FIELD_VALUE 0 /* value: the converted value as the debugger shows values */
#define ZEL_DEBUG_FIELD_NULL 1  /* value: "null" (an empty field of a type other than text) */
#define ZEL_DEBUG_FIELD_ERROR 2 /* value: why the bytes do not convert to the declared type */

/* One field of the current record (24 bytes). */
typedef struct tagDebugField {
    const char* name;             /*  0: as declared; "$n" for a card that declares none */
    const char* type;             /*  4: as declared: "integer", "decimal(10,2)", "date \"YYYY-MM-DD\"", "text" */
    const char* value;            /*  8: the value as canonical text ("12.50", "2024-03-01"), see status */
    const char* bytes;            /* 12: the field's bytes as read (not NUL-terminated) */
    unsigned int length;          /* 16: of bytes */
    unsigned int status;          /* 20: ZEL_DEBUG_FIELD_VALUE, _NULL or _ERROR */
} tagDebugField;

ZEL_BEGIN_DECLS
/* 0, ZEL_E_NULL_ARGUMENT, or ZEL_E_INVALID_ARGUMENT for a context that is
 * not the engine's (or a field index past fieldCount). */
typedef int (*ZEL_PFN_GetDebugPlace)(void* context, tagDebugPlace* place);
typedef int (*ZEL_PFN_GetDebugField)(void* context, unsigned int index, tagDebugField* field);
/* Compiles `expression` as a rule of the current rule's output card reads
 * it and evaluates it over the current record: `item` shows its value as a
 * rule's value is shown (a failure as the text "error: " and the reason, as
 * for a rule), `text` receives the expression's type ("decimal"); 0. When
 * it does not compile: ZEL_E_INVALID_ARGUMENT and `text` receives the
 * reason. Texts are cut to textSize - 1 bytes. */
typedef int (*ZEL_PFN_EvaluateDebugExpression)(void* context, const char* expression, struct tagDisplayData* item,
                                               char* text, unsigned int textSize);
ZEL_END_DECLS

#endif
