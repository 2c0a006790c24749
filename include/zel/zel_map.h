/* Maps and cards: the engine's records (execution options, card
 * descriptions, the audit record), loading, configuring, inspecting and
 * running maps, cards and their adapters, the run callbacks through which the
 * engine reports back, and the encoders of the adapter library.
 *
 * Records keep the engine's 32-bit layout: every field stands at the offset
 * the engine reads it from there, with named reserved bytes for the gaps. On
 * 64-bit builds pointers are 8 bytes with natural alignment. */
#ifndef ZEL_MAP_H
#define ZEL_MAP_H

#include <stdint.h>

#include "zel_base.h"
#include "zel_propids.h"

/* Execution options of a map (1224 bytes on 32-bit). Field names follow the
 * map properties that read and write them (ids 100 to 169). */
typedef struct tagExecutionOptions {
    unsigned short traceInputLevel;       /*    0: 1 to 3 */
    unsigned short traceRulesLevel;       /*    2: 1 or 2 */
    unsigned int traceInputCardStart;     /*    4 */
    unsigned int traceInputCardEnd;       /*    8 */
    unsigned int warnings;                /*   12: slot k: upper bit 16+k, lower bit k */
    int workspaceMode;                    /*   16: 0, 1 or 2 */
    int auditSwitch;                      /*   20 */
    int auditFileCustom;                  /*   24 */
    unsigned int auditBurst;              /*   28: low 16 bits data level, bit 16 size validation */
    int auditFileAction;                  /*   32 */
    unsigned int auditSummaryExecution;   /*   36 */
    unsigned int auditSettingsMap;        /*   40 */
    unsigned int auditSettingsData;       /*   44 */
    unsigned int auditBurstExecution;     /*   48 */
    int auditDirectory;                   /*   52 */
    int traceSwitch;                      /*   56 */
    int traceDirectory;                   /*   60 */
    int auditFileUnique;                  /*   64 */
    int traceLocation;                    /*   68 */
    int traceInputFlag;                   /*   72 */
    int traceRulesFlag;                   /*   76 */
    int traceSummaryContent;              /*   80 */
    int cvValidationError;                /*   84 */
    int cvRestrictionError;               /*   88: inverted */
    int cvPresentationError;              /*   92: inverted */
    int cvSizeError;                      /*   96: inverted */
    int workspaceFileAction;              /*  100 */
    int workspaceDirectory;               /*  104 */
    int burstRestart;                     /*  108 */
    int auditLocation;                    /*  112 */
    int auditMemorySized;                 /*  116 */
    int mapRetry;                         /*  120 */
    int customValidation;                 /*  124 */
    int slidingCentury;                   /*  128 */
    int warningsEvery;                    /*  132 */
    int workspaceFilePrefix;              /*  136 */
    int traceFilename;                    /*  140 */
    unsigned short slidingCenturyCCLookup; /* 144 */
    unsigned short traceInputCardNumber;  /*  146 */
    unsigned short traceRulesCardNumber;  /*  148 */
    unsigned short mapRetryAttempts;      /*  150 */
    unsigned short mapRetryInterval;      /*  152 */
    unsigned short workspacePagingSize;   /*  154 */
    unsigned short workspacePagingCount;  /*  156 */
    unsigned short burstRestartErrorLimit; /* 158 */
    char auditPath[264];                  /*  160: directory "/" file */
    char tracePath[264];                  /*  424: directory "/" file */
    char workspaceDirectoryCustom[264];   /*  688 */
    char commonTraceFile[264];            /*  952 */
    unsigned short commonTrace;           /* 1216 */
    unsigned short commonTraceAction;     /* 1218 */
    unsigned char reserved1220[4];        /* 1220: not read or written by the library */
} tagExecutionOptions;

/* Bits of tagCardInfo.flags. */
#define ZEL_CARD_FLAG_INPUT 0x01      /* direction: set for an input card */
#define ZEL_CARD_FLAG_REUSE_WORK 0x02 /* reuse work area */
#define ZEL_CARD_FLAG_ON_SUCCESS 0x04 /* set and cleared by the adapter's OnSuccess */

#define ZEL_CARD_NAME_SIZE 33
#define ZEL_CARD_COMMAND_SIZE 2051

/* One card of a map (8072 bytes on 32-bit). Cards are numbered from 1 over
 * all cards of a map, inputs first. The reserved bytes belong to the engine. */
typedef struct tagCardInfo {
    unsigned short number;                     /*    0 */
    unsigned short adapterType;                /*    2 */
    unsigned char flags;                       /*    4: ZEL_CARD_FLAG_* */
    char name[ZEL_CARD_NAME_SIZE];             /*    5 */
    char commandLine[ZEL_CARD_COMMAND_SIZE];   /*   38 */
    unsigned char reserved2089[23];            /* 2089 */
    int mode;                                  /* 2112 */
    int contextFlag;                           /* 2116: input cards: adapter Context 15 when set, else 14 */
    int backup;                                /* 2120 */
    int backupWhen;                            /* 2124 */
    int backupDirectory;                       /* 2128 */
    int backupAction;                          /* 2132 */
    int onFailure;                             /* 2136 */
    int retry;                                 /* 2140 */
    int warnings;                              /* 2144 */
    unsigned short onSuccess;                  /* 2148 */
    unsigned short scope;                      /* 2150 */
    unsigned short retryAttempts;              /* 2152 */
    unsigned short retryInterval;              /* 2154 */
    unsigned int fetchUnit;                    /* 2156 */
    int backupFileName;                        /* 2160 */
    unsigned char reserved2164[4];             /* 2164 */
    unsigned char documentVerification;        /* 2168 */
    unsigned char reserved2169[7];             /* 2169 */
    char backupPath[256];                      /* 2176: directory "/" file */
    char metadataLocation[256];                /* 2432 */
    char rootTypeName[256];                    /* 2688 */
    char xmlNameSpace[5120];                   /* 2944 */
    unsigned char isXdsEnabled;                /* 8064 */
    unsigned char reserved8065[3];             /* 8065 */
    void* adapterValue;                        /* 8068: handed to the adapter object at its construction */
} tagCardInfo;

/* Audit data of a run, filled by the engine. */
typedef struct tagAuditData {
    unsigned char* data;
    unsigned int length;
    unsigned short reserved; /* cleared with the rest */
} tagAuditData;

/* The audit (Emd) record handed to the engine with every run. */
typedef struct tagEmdRecord {
    unsigned int echoData;        /* non-zero: the engine holds data that FreeEchoData releases */
    tagAuditData* auditData;      /* owned by the map */
    unsigned short auditLocation; /* 1 when the options' auditLocation is not 0 */
} tagEmdRecord;

/* Engine data of a map that a host already holds; passed through. */
typedef struct tagImporterToEngineStruct tagImporterToEngineStruct;

/* The engine's status-report function of a map: (0, text, 0). */
typedef int (*ZEL_REPORT_FUNCTION)(int, const char*, int);

/* A map's status method: called on the running thread for every reported
 * event whose bit is in the registered mask. */
typedef void (*ZEL_STATUS_METHOD)(ZELOBJ* map, int event, int burst, int value);

/* Event bits that the engine reports during a run (zelMapReportEvent, and a
 * status method registered for them). `burst` is the number of the burst
 * being processed (from 1; 0 outside bursts). `value` by event:
 *   RUN_START, RUN_END        the number of cards / the run's result code
 *   CARD_OPEN, CARD_CLOSE     the card number (inputs first, from 1)
 *   BURST_START, BURST_END    the card number of the input card
 *   RECORDS_READ              input records read so far (all input cards)
 *   RECORDS_WRITTEN           output records written so far (all output cards)
 *   BYTES_READ                input bytes read so far, in KiB
 *   WARNING, ERROR, RETRY     the card number concerned, 0 for the map */
#define ZEL_EVENT_RUN_START 0x0001
#define ZEL_EVENT_RUN_END 0x0002
#define ZEL_EVENT_CARD_OPEN 0x0004
#define ZEL_EVENT_CARD_CLOSE 0x0008
#define ZEL_EVENT_BURST_START 0x0010
#define ZEL_EVENT_BURST_END 0x0020
#define ZEL_EVENT_RECORDS_READ 0x0040
#define ZEL_EVENT_RECORDS_WRITTEN 0x0080
#define ZEL_EVENT_BYTES_READ 0x0100
#define ZEL_EVENT_WARNING 0x0200
#define ZEL_EVENT_ERROR 0x0400
#define ZEL_EVENT_RETRY 0x0800
#define ZEL_EVENT_ALL 0x0FFF

ZEL_BEGIN_DECLS

/* Interface start-up and shut-down. */
ZEL_API int zelInitAPI(int argument);
ZEL_API int zelTermAPI(void);
ZEL_API int zelRefreshResourceNames(int argument);

/* Cards. */
ZEL_API int zelCardCreate(ZELOBJ** card);
ZEL_API int zelCardGetAdapterObject(ZELOBJ* card, ZELOBJ** adapter);
ZEL_API int zelCardGetMapObject(ZELOBJ* card, ZELOBJ** map);
ZEL_API int zelCardGetAdapterType(ZELOBJ* card, int* adapterType);
ZEL_API int zelCardOverrideAdapter(ZELOBJ* card, const char* adapterName, int adapterType);
ZEL_API int zelCardGetCardInfo(ZELOBJ* card, tagCardInfo* buffer);

/* Maps: loading and unloading. */
ZEL_API int zelMapLoadFile(ZELOBJ** map, const char* file);
ZEL_API int zelMapLoadMemory(ZELOBJ** map, const char* name, const char* source, const char* image,
                             unsigned int imageSize);
ZEL_API int zelMapCreateAllObjects(ZELOBJ** map, const char* name, tagExecutionOptions* options,
                                   tagCardInfo* cardInfos, unsigned short cardCount, void* reportFunction,
                                   void* reportContext);
/* -20 while the map runs: abort it and wait for zelMapRun to return first. */
ZEL_API int zelMapUnload(ZELOBJ* map);
ZEL_API int zelMapReloadFile(const char* file);
ZEL_API int zelMapReloadMemory(const char* name, const char* source, const char* image, unsigned int imageSize);
ZEL_API int zelMapRefresh(ZELOBJ* map);
ZEL_API int zelMapSetCardCharset(ZELOBJ* map, int card, unsigned char charset);

/* The last load diagnostic of the calling thread: why the latest failed map
 * load or reload failed ("file:line:column: message" lines from the engine,
 * or the reason the file could not be used), empty after a successful one.
 * Each line also goes to the simple trace. Copies like zelStringCopyHelper:
 * 0, or 3 with *length set to the size needed; -8 for a null argument. */
ZEL_API int zelMapGetLoadDiagnostic(char* buffer, unsigned int* length);

/* Maps: settings, cards and audit data. */
ZEL_API int zelMapGetMapOptions(ZELOBJ* map, tagExecutionOptions* buffer);
ZEL_API int zelUpdateMapOptions(ZELOBJ* map, tagExecutionOptions* options);
ZEL_API int zelMapGetInputCardObject(ZELOBJ* map, int n, ZELOBJ** card);
ZEL_API int zelMapGetOutputCardObject(ZELOBJ* map, int n, ZELOBJ** card);
ZEL_API int zelMapGetInputCardCount(ZELOBJ* map, int* count);
ZEL_API int zelMapGetOutputCardCount(ZELOBJ* map, int* count);
ZEL_API int zelMapGetInputCardNumber(ZELOBJ* map, int* count);
ZEL_API int zelMapGetOutputCardNumber(ZELOBJ* map, int* count);
ZEL_API int zelMapAttachCard(ZELOBJ* map, ZELOBJ** card, tagCardInfo* cardInfo);
ZEL_API int zelMapDetachCard(ZELOBJ* map, ZELOBJ* card);
ZEL_API int zelMapDetachAllCards(ZELOBJ* map);
ZEL_API int zelMapUpdateCardInfos(ZELOBJ* map, tagCardInfo* cardInfos);
ZEL_API int zelMapGetAuditDataLen(ZELOBJ* map, unsigned int* length);
ZEL_API int zelMapGetAuditData(ZELOBJ* map, unsigned char** buffer);

/* Property XML documents of maps, cards and adapters (handle: any of them).
 * The readers copy the document into `buffer` of *size bytes when it fits
 * (0); otherwise *size becomes the size needed and they return -9 without a
 * last error. */
ZEL_API int zelPropertyGetPropertiesXML(ZELOBJ* object, int* ids, int start, int count, char* buffer,
                                        unsigned* size);
/* With `descent` not 0 a map's document holds its cards, a card's its adapter. */
ZEL_API int zelPropertyGetAllPropertiesXML(ZELOBJ* object, char* buffer, unsigned* size, int descent);
ZEL_API int zelPropertySetPropertiesXML(ZELOBJ* object, const char* xml);

/* Maps: running and reporting. zelMapRun returns 0 whatever the engine's
 * result, which lands in the map's ErrorCode and ErrorMsg properties. It
 * first makes sure every card has its adapter (a failure is returned and the
 * engine is not called). A map made with zelMapCreateAllObjects has no
 * engine instance and cannot run: -20. While a map runs, a second run or
 * debug run of it, its unload and every call that changes it or its cards
 * are refused with -20 on any thread (docs/interface.md, Threads). */
ZEL_API int zelMapRun(ZELOBJ* map);
ZEL_API int zelMapPause(ZELOBJ* map);
ZEL_API int zelMapContinue(ZELOBJ* map);
ZEL_API int zelMapAbort(ZELOBJ* map);
ZEL_API int zelMapRegisterStatusMethod(ZELOBJ* map, ZEL_STATUS_METHOD method, int mask);
ZEL_API int zelMapReportStatus(ZELOBJ* map, const char* text, int* result);
/* Passes the event to the map's status method (when its bit is in the mask)
 * and records `burst` in the BurstNumber property; then waits while the map
 * is paused. 0: go on; -26 ("Running map failed"): the run was aborted and
 * should stop. */
ZEL_API int zelMapReportEvent(ZELOBJ* map, int event, int burst, int value);
/* 1: go on, 0: stop. Waits while the map is paused. A handle that is not a
 * map answers 0. */
ZEL_API int zelMapStatusProcedure(ZELOBJ* map);
/* *aborted = 1 when the map's run has been aborted (zelMapAbort since the run
 * started), else 0. Never waits, also while the map is paused, and may be
 * called from any thread: a plug-in's long call (a query, a wait on a
 * server) asks it to learn that it should stop (docs/adapters.md). */
ZEL_API int zelMapIsAborted(ZELOBJ* map, int* aborted);

/* Encoders of the adapter library. The five arguments of an encoder's execute
 * function are pointer-wide (they carry pointers and sizes on 64-bit):
 *   a1  const void*     input
 *   a2  size_t          input size in bytes
 *   a3  void**          out: the encoder's output, freed with zelEncoderFreeData
 *   a4  size_t*         out: output size in bytes
 *   a5  intptr_t        direction: ZEL_ENCODE or ZEL_DECODE
 * The result is 0 or a negative status. */
#define ZEL_ENCODE 0
#define ZEL_DECODE 1
ZEL_API int zelEncoderExecute(const char* encoder, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5);
ZEL_API int zelEncoderFreeData(const char* encoder, void* data);
ZEL_API int zelEncoderErrorLookup(const char* encoder, int code, char* buffer, unsigned int* length);
/* Copies `text` into `buffer` of *length characters: 0, or 3 with *length set
 * to the size needed when it was cut short. */
ZEL_API int zelStringCopyHelper(const char* text, char* buffer, unsigned int* length);
ZEL_API void zelSetTimeFunction(void);

ZEL_END_DECLS

/* Encoder function tables, told apart by their first word (the table's size
 * on 32-bit builds): 20 or 32. */
#define ZEL_ENCODER_TABLE_SHORT 20
#define ZEL_ENCODER_TABLE_LONG 32
typedef struct ZEL_ENCODER_TABLE_S {
    uintptr_t size; /* ZEL_ENCODER_TABLE_SHORT */
    int (*Execute)(intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5);
    int (*Free)(void* data);
    void* unused;
    const char* (*ErrorText)(int code); /* may return null */
} ZEL_ENCODER_TABLE_S;
typedef struct ZEL_ENCODER_TABLE_L {
    uintptr_t size; /* ZEL_ENCODER_TABLE_LONG */
    void* unused[4];
    int (*Execute)(const char* encoder, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5);
    int (*Free)(const char* encoder, void* data);
    /* 1: not known here (the library's own text is used); 0: buffer filled. */
    int (*ErrorLookup)(const char* encoder, int code, char* buffer, unsigned int* length);
} ZEL_ENCODER_TABLE_L;

#endif
