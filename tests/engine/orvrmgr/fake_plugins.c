/* Plug-in entry points that go wrong in each way the resource manager must
 * report: another interface version, a refusal, a table too small, a
 * failing set-up. */
#include "zel.h"
#include "zel/zel_plugin.h"

/* Shared by the slots that take an adapter and a connection. It reports success without touching a
   stream or the provider properties. */
static int Answer(ZELOBJ* adapter, ZELOBJ* connection) {
    (void)adapter;
    (void)connection;
    return 0;
}
static int Compare(ZELOBJ* adapter, ZELOBJ* other, int* result) {
    (void)adapter;
    (void)other;
    *result = 0;
    return 0;
}
static int End(ZELOBJ* adapter, ZELOBJ* connection, int value) {
    (void)adapter;
    (void)connection;
    (void)value;
    return 0;
}
static int Validate(ZELOBJ* adapter) {
    (void)adapter;
    return 0;
}
static int Notify(ZELOBJ* adapter, int a, int b, ZELOBJ* related) {
    (void)adapter;
    (void)a;
    (void)b;
    (void)related;
    return 0;
}
/* The table is filled by position, so the order here must follow the declaration of
   ZEL_ADAPTER_VTABLE. */
static ZEL_ADAPTER_VTABLE s_adapter = {0,      Compare, Compare,  Answer, Answer, Answer,
                                       End,    Answer,  Validate, Answer, Compare, Notify};

/* Leaves a message on the adapter before it fails, so the caller has both a status and a text to
   report. */
static int FailCreated(ZELOBJ* adapter) {
    zelPropertySetText(adapter, ZEL_ADAPTER_PROP_PROVIDER_MSG, 0, "FAKE: the server is not there", 0);
    return ZEL_E_CONNECTION;
}

/* Size and functions are in order, which leaves the version 99 as the reason to refuse. */
static const ZEL_PLUGIN_TABLE s_wrongVersion = {sizeof(ZEL_PLUGIN_TABLE), 99, "FAKE", &s_adapter, 0, 0, 0};
/* With a 4-byte unsigned, 8 bytes cover the size and version alone, so the name and the adapter
   functions lie beyond the stated end. */
static const ZEL_PLUGIN_TABLE s_tooSmall = {8, ZEL_PLUGIN_INTERFACE_VERSION, "FAKE", &s_adapter, 0, 0, 0};
static const ZEL_PLUGIN_TABLE s_failing = {sizeof(ZEL_PLUGIN_TABLE), ZEL_PLUGIN_INTERFACE_VERSION, "FAKE",
                                           &s_adapter, 0, FailCreated, 0};
/* A table of an older build that ends after the adapter functions. */
static const ZEL_PLUGIN_TABLE s_short = {sizeof(unsigned) * 2 + sizeof(void*) * 2, ZEL_PLUGIN_INTERFACE_VERSION,
                                         "FAKE", &s_adapter, 0, FailCreated, 0};

ZEL_PLUGIN_EXPORT const ZEL_PLUGIN_TABLE* wrongVersion(unsigned v) {
    (void)v;
    return &s_wrongVersion;
}
ZEL_PLUGIN_EXPORT const ZEL_PLUGIN_TABLE* refuses(unsigned v) {
    (void)v;
    return 0;
}
ZEL_PLUGIN_EXPORT const ZEL_PLUGIN_TABLE* tooSmall(unsigned v) {
    (void)v;
    return &s_tooSmall;
}
ZEL_PLUGIN_EXPORT const ZEL_PLUGIN_TABLE* failingCreate(unsigned v) {
    (void)v;
    return &s_failing;
}
/* With 8-byte pointers the stated size is 2 * 4 + 2 * 8 = 24. FailCreated sits after that end, so
   a reader that respects the size must not call it, and creating the adapter then does not fail
   through it. */
ZEL_PLUGIN_EXPORT const ZEL_PLUGIN_TABLE* shortTable(unsigned v) {
    (void)v;
    return &s_short;
}

/* A table without adapter functions, and a set-up that fails without a word. */
static int FailQuietly(ZELOBJ* adapter) {
    (void)adapter;
    return ZEL_E_FAILED;
}
static const ZEL_PLUGIN_TABLE s_noFunctions = {sizeof(ZEL_PLUGIN_TABLE), ZEL_PLUGIN_INTERFACE_VERSION, "FAKE", 0, 0,
                                               0, 0};
/* Unlike s_failing, the set-up sets no provider message, so the status is the sole information it
   gives. */
static const ZEL_PLUGIN_TABLE s_quiet = {sizeof(ZEL_PLUGIN_TABLE), ZEL_PLUGIN_INTERFACE_VERSION, "FAKE", &s_adapter,
                                         0, FailQuietly, 0};

ZEL_PLUGIN_EXPORT const ZEL_PLUGIN_TABLE* noFunctions(unsigned v) {
    (void)v;
    return &s_noFunctions;
}
ZEL_PLUGIN_EXPORT const ZEL_PLUGIN_TABLE* failingQuietly(unsigned v) {
    (void)v;
    return &s_quiet;
}

/* An exported variable where the configuration names an entry point. */
ZEL_PLUGIN_EXPORT int not_a_function = 212;
