/* SEQUENCE: a small, complete plug-in adapter to copy when you write your
 * own (docs/adapters.md is the guide).
 *
 * As an input it makes numbers, one a line:
 *     count=5 start=10 step=2      ->  "10\n12\n14\n16\n18\n"
 * in bursts of FetchUnit lines (0: its own bounded burst of 65536 lines;
 * ZEL_FETCH_UNIT_ALL, -1: all of them in one burst).
 *
 * As an output it adds up the numbers it is given, one a line, and on a
 * committed run reports "SEQUENCE: 5 lines, sum 70" in ProviderMsg. Its
 * command line may be empty; `limit=N` makes a Put fail once the run would
 * pass N lines (to show how a failure is reported).
 *
 * To use it, list it in the plug-in configuration (the INI file that
 * zelSetVRSINI names):
 *     [Adapters]
 *     Adapter1 = SEQUENCE, 101, libzelsequence.so
 *
 * It uses only the public interface: zel.h and zel/zel_plugin.h. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zel.h"
#include "zel/zel_plugin.h"

/* ---- the adapter's own state ---------------------------------------------
 * One per adapter object, made when the resource manager creates the
 * adapter (AdapterCreated) and freed when it destroys it
 * (AdapterDestroying). Its address lives in the property reserved for the
 * adapter's writer. */
typedef struct SequenceState {
    /* input */
    long long start, step;
    unsigned long long count, made;
    /* output */
    unsigned long long limit; /* 0: none */
    unsigned long long lines;
    long long sum;
    int inTransaction;
    /* a line cut by the end of a Put's stream carries over to the next */
    char partial[32];
    size_t partialLength;
} SequenceState;

static SequenceState* StateOf(ZELOBJ* adapter) {
    const void* state = NULL;
    if (zelPropertyGetPtr(adapter, ZEL_ADAPTER_PROP_WRITER_DATA, 0, &state) != 0) return NULL;
    return (SequenceState*)state;
}

/* ---- reporting -------------------------------------------------------------
 * Every operation starts by clearing ProviderCode and ProviderMsg and, when
 * it fails, fills them with the detail and answers a negative status of the
 * library's table (zel_base.h). */
static void SetDetail(ZELOBJ* adapter, int code, const char* message) {
    zelPropertySetInteger(adapter, ZEL_ADAPTER_PROP_PROVIDER_CODE, 0, code);
    zelPropertySetText(adapter, ZEL_ADAPTER_PROP_PROVIDER_MSG, 0, message, 0);
}

static int Fail(ZELOBJ* adapter, int status, const char* message) {
    SetDetail(adapter, 0, message);
    return status;
}

static int IsOutput(ZELOBJ* adapter) {
    int context = 0;
    zelPropertyGetInteger(adapter, ZEL_ADAPTER_PROP_CONTEXT, 0, &context);
    return context == ZEL_ADAPTER_CONTEXT_OUTPUT;
}

/* ---- the command line ------------------------------------------------------
 * key=value pairs separated by blanks. This adapter's values are plain
 * numbers, so the parser below needs no quoting; an adapter whose values
 * may hold blanks follows the quoting rules of docs/adapters.md. */
static int ParseNumber(const char* text, size_t length, long long* out) {
    char buffer[32];
    char* end = NULL;
    if (length == 0 || length >= sizeof buffer) return 0;
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    errno = 0;
    *out = strtoll(buffer, &end, 10);
    return errno == 0 && *end == '\0';
}

static int ParseCommandLine(ZELOBJ* adapter, SequenceState* s) {
    const char* text = NULL;
    char message[160];
    zelPropertyGetText(adapter, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, &text, NULL);
    s->start = 1;
    s->step = 1;
    s->count = 0;
    s->limit = 0;
    int haveCount = 0;
    const char* p = text ? text : "";
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        const char* key = p;
        while (*p && *p != '=' && *p != ' ' && *p != '\t') ++p;
        size_t keyLength = (size_t)(p - key);
        if (*p != '=') {
            snprintf(message, sizeof message, "SEQUENCE: '%.*s' is not key=value", (int)keyLength, key);
            return Fail(adapter, ZEL_E_INVALID_ARGUMENT, message);
        }
        const char* value = ++p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        long long number = 0;
        if (!ParseNumber(value, (size_t)(p - value), &number)) {
            snprintf(message, sizeof message, "SEQUENCE: the value of %.*s must be a whole number", (int)keyLength,
                     key);
            return Fail(adapter, ZEL_E_INVALID_ARGUMENT, message);
        }
        if (keyLength == 5 && strncmp(key, "count", 5) == 0 && number >= 0) {
            s->count = (unsigned long long)number;
            haveCount = 1;
        } else if (keyLength == 5 && strncmp(key, "start", 5) == 0) {
            s->start = number;
        } else if (keyLength == 4 && strncmp(key, "step", 4) == 0) {
            s->step = number;
        } else if (keyLength == 5 && strncmp(key, "limit", 5) == 0 && number >= 0) {
            s->limit = (unsigned long long)number;
        } else {
            snprintf(message, sizeof message, "SEQUENCE: unknown option '%.*s' (known: count, start, step, limit)",
                     (int)keyLength, key);
            return Fail(adapter, ZEL_E_INVALID_ARGUMENT, message);
        }
    }
    if (!IsOutput(adapter) && !haveCount) return Fail(adapter, ZEL_E_INVALID_ARGUMENT, "SEQUENCE: count=N is missing");
    return 0;
}

/* ---- the adapter's operations -------------------------------------------- */

/* Checks the command line before any data moves. */
static int ValidateProperties(ZELOBJ* adapter) {
    SequenceState probe;
    SetDetail(adapter, 0, "");
    memset(&probe, 0, sizeof probe);
    return ParseCommandLine(adapter, &probe);
}

/* Before the first Get or Put of a run. */
static int BeginTransaction(ZELOBJ* adapter, ZELOBJ* connection) {
    SequenceState* s = StateOf(adapter);
    (void)connection;
    SetDetail(adapter, 0, "");
    if (!s) return Fail(adapter, ZEL_E_ILLEGAL_CALL, "SEQUENCE: the adapter has no state");
    int rc = ParseCommandLine(adapter, s);
    if (rc) return rc;
    s->made = 0;
    s->lines = 0;
    s->sum = 0;
    s->partialLength = 0;
    s->inTransaction = 1;
    return 0;
}

/* One burst: appends up to FetchUnit lines to the input stream. Answers 0
 * while more follow, 2 with the last burst, 1 when there is nothing. */
static int Get(ZELOBJ* adapter, ZELOBJ* connection) {
    SequenceState* s = StateOf(adapter);
    ZELOBJ* stream = NULL;
    int fetchUnit = 0;
    (void)connection;
    SetDetail(adapter, 0, "");
    if (!s || !s->inTransaction) return Fail(adapter, ZEL_E_ILLEGAL_CALL, "SEQUENCE: Get outside a transaction");
    if (s->made == s->count) return ZEL_NO_DATA;
    zelAdaptGetInputStreamObject(adapter, &stream);
    zelPropertyGetInteger(adapter, ZEL_ADAPTER_PROP_FETCH_UNIT, 0, &fetchUnit);
    unsigned long long burst = s->count - s->made;
    /* 0 asks for the adapter's own bounded burst, ZEL_FETCH_UNIT_ALL for everything. */
    unsigned long long unit = (unsigned)fetchUnit == 0 ? 65536u : (unsigned)fetchUnit;
    if ((unsigned)fetchUnit != ZEL_FETCH_UNIT_ALL && unit < burst) burst = unit;
    for (unsigned long long i = 0; i < burst; ++i) {
        char line[32];
        int n = snprintf(line, sizeof line, "%lld\n", s->start + (long long)(s->made + i) * s->step);
        int rc = zelStreamWrite(stream, line, (unsigned)n);
        if (rc) return Fail(adapter, rc, "SEQUENCE: the input stream refused a line");
    }
    s->made += burst;
    return s->made == s->count ? ZEL_ALL_DATA : ZEL_OK;
}

/* Takes one complete line of the output. */
static int TakeLine(ZELOBJ* adapter, SequenceState* s, const char* line, size_t length) {
    long long number = 0;
    if (length && line[length - 1] == '\r') --length;
    if (!ParseNumber(line, length, &number))
        return Fail(adapter, ZEL_E_INVALID_ARGUMENT, "SEQUENCE: a line is no number");
    if (s->limit && s->lines + 1 > s->limit) return Fail(adapter, ZEL_E_FILE_WRITE, "SEQUENCE: the limit is reached");
    s->lines++;
    s->sum += number;
    return 0;
}

/* Delivers what the output stream holds. A failed Put must leave the state
 * as it was before it, so that the engine may repeat it: the totals are
 * kept aside until the whole stream was taken. */
static int Put(ZELOBJ* adapter, ZELOBJ* connection) {
    SequenceState* s = StateOf(adapter);
    ZELOBJ* stream = NULL;
    (void)connection;
    SetDetail(adapter, 0, "");
    if (!s || !s->inTransaction) return Fail(adapter, ZEL_E_ILLEGAL_CALL, "SEQUENCE: Put outside a transaction");
    SequenceState before = *s;
    zelAdaptGetOutputStreamObject(adapter, &stream);
    zelStreamSeek(stream, 0, ZEL_STREAM_SEEK_SET);
    int isEnd = 0;
    while (zelStreamIsEnd(stream, &isEnd) == 0 && !isEnd) {
        ZELOBJ* page = NULL;
        void* data = NULL;
        unsigned size = 0;
        /* Pages are lent by the stream: read them, never free them. */
        if (zelStreamReadPage(stream, &page) != 0 || zelStreamPageGetInfo(page, &data, &size) != 0) break;
        const char* p = (const char*)data;
        for (unsigned i = 0; i < size; ++i) {
            if (p[i] != '\n') {
                if (s->partialLength + 1 >= sizeof s->partial) {
                    *s = before;
                    return Fail(adapter, ZEL_E_INVALID_ARGUMENT, "SEQUENCE: a line is too long");
                }
                s->partial[s->partialLength++] = p[i];
                continue;
            }
            int rc = TakeLine(adapter, s, s->partial, s->partialLength);
            s->partialLength = 0;
            if (rc) {
                *s = before;
                return rc;
            }
        }
    }
    return 0;
}

/* After the last Get or Put: ZEL_TX_COMMIT when the run succeeded. */
static int EndTransaction(ZELOBJ* adapter, ZELOBJ* connection, int value) {
    SequenceState* s = StateOf(adapter);
    (void)connection;
    SetDetail(adapter, 0, "");
    if (!s || !s->inTransaction) return 0;
    s->inTransaction = 0;
    if (IsOutput(adapter) && value == ZEL_TX_COMMIT) {
        char message[96];
        if (s->partialLength) {
            int rc = TakeLine(adapter, s, s->partial, s->partialLength);
            s->partialLength = 0;
            if (rc) return rc;
        }
        snprintf(message, sizeof message, "SEQUENCE: %llu lines, sum %lld", s->lines, s->sum);
        SetDetail(adapter, 0, message);
    }
    return 0;
}

/* Operations this adapter has no use for still need an entry. */
static int CompareResources(ZELOBJ* adapter, ZELOBJ* other, int* result) {
    *result = adapter == other ? 0 : 1;
    return 0;
}
static int Listen(ZELOBJ* adapter, ZELOBJ* connection) {
    (void)connection;
    return Fail(adapter, ZEL_E_NOT_SUPPORTED, "SEQUENCE: nothing to listen to");
}
static int ValidateConnection(ZELOBJ* adapter, ZELOBJ* connection) {
    (void)adapter;
    (void)connection;
    return 0;
}
static int CompareConnection(ZELOBJ* adapter, ZELOBJ* connection, int* result) {
    (void)adapter;
    (void)connection;
    *result = 0;
    return 0;
}
static int OnNotify(ZELOBJ* adapter, int a, int b, ZELOBJ* related) {
    (void)adapter;
    (void)a;
    (void)b;
    (void)related;
    return 0;
}

/* ---- a connection ----------------------------------------------------------
 * Optional: an adapter that talks to a server connects here. The engine
 * makes one connection for the card (from this table), connects it before
 * the first call and disconnects it after the last. This one only counts
 * its connects in its property ZEL_CONNECTION_PROP_OWN_401. */
static int Connect(ZELOBJ* connection, ZELOBJ* adapter) {
    int connects = 0;
    (void)adapter;
    zelPropertyGetInteger(connection, ZEL_CONNECTION_PROP_OWN_401, 0, &connects);
    return zelPropertySetInteger(connection, ZEL_CONNECTION_PROP_OWN_401, 0, connects + 1);
}
static int Disconnect(ZELOBJ* connection) {
    (void)connection;
    return 0;
}

/* ---- life of an adapter object ------------------------------------------- */
static int AdapterCreated(ZELOBJ* adapter) {
    SequenceState* s = (SequenceState*)calloc(1, sizeof *s);
    if (!s) return ZEL_E_NO_MEMORY;
    return zelPropertySetPtr(adapter, ZEL_ADAPTER_PROP_WRITER_DATA, 0, s);
}

static void AdapterDestroying(ZELOBJ* adapter) {
    /* A transaction still open is simply dropped: this adapter changed
     * nothing outside itself. */
    free(StateOf(adapter));
    zelPropertySetPtr(adapter, ZEL_ADAPTER_PROP_WRITER_DATA, 0, NULL);
}

/* ---- the tables and the entry point ------------------------------------- */
static ZEL_ADAPTER_VTABLE s_adapter = {
    NULL,             /* reserved */
    CompareResources, /* CompareWatches: this adapter has no watches */
    CompareResources,
    Get,
    Put,
    BeginTransaction,
    EndTransaction,
    Listen,
    ValidateProperties,
    ValidateConnection,
    CompareConnection,
    OnNotify,
};

static ZEL_CONNECTION_VTABLE s_connection = {NULL, Connect, Disconnect};

static const ZEL_PLUGIN_TABLE s_plugin = {
    sizeof(ZEL_PLUGIN_TABLE),
    ZEL_PLUGIN_INTERFACE_VERSION,
    "SEQUENCE",
    &s_adapter,
    &s_connection,
    AdapterCreated,
    AdapterDestroying,
};

ZEL_PLUGIN_EXPORT const ZEL_PLUGIN_TABLE* zelPluginEntry(unsigned int hostInterfaceVersion) {
    return hostInterfaceVersion == ZEL_PLUGIN_INTERFACE_VERSION ? &s_plugin : NULL;
}
