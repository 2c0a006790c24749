/*
 * Walks through the library one section at a time, printing what each call returns. main makes a
 * temporary folder and passes its path to the sections that write files; the others need no setup,
 * and each section creates and destroys its own objects. Check gathers failed expectations in
 * g_failures, which decides the closing message and the exit status. The files are unlinked before
 * the folder, because rmdir removes only an empty one.
 */
#define _DEFAULT_SOURCE /* mkdtemp */
/* A small host program that tours what the library offers today: status
 * texts and the last error, a worker thread signalling an event, a
 * semaphore, strings, XML, INI settings, a stream that spills to a file and
 * is split into lines again, a trace file, and properties on a connection.
 * Files go to a fresh folder under /tmp, which is removed at the end. */
#include "zel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Only the main thread calls Check, so a plain int is enough; a Check inside Worker would need an
   atomic counter. */
static int g_failures = 0;

/* Call it directly after the call under test: it reads the last error at that moment, and another
   library call in between could replace the text. A failure is counted, not fatal, so the later
   sections still run. */
static void Check(int ok, const char* what) {
    if (!ok) {
        const char *text = NULL, *function = NULL;
        zelGetLastError(&text, &function, NULL);
        printf("  FAILED: %s (last error: %s, raised by %s)\n", what, text, function);
        ++g_failures;
    }
}

static void* Worker(void* arg) {
    zelSleep(20);
    zelEventSet((ZELEVENT)arg);
    return arg;
}

static void ShowStatusAndThreads(void) {
    printf("status texts and the last error\n");
    printf("  -31: %s\n", zelErrorGetText(ZEL_E_BUFFER_TOO_SMALL));
    int type = 0;
    /* This call is expected to fail, so it bypasses Check and leaves g_failures alone; the NULL
       object provokes the error read back below. */
    int status = zelObjectGetType(NULL, &type);
    const char *text = NULL, *function = NULL;
    zelGetLastError(&text, &function, &status);
    printf("  zelObjectGetType(NULL): %d \"%s\" raised by %s\n", status, text, function);

    printf("threads, events and semaphores\n");
    ZELEVENT done = zelEventCreate(NULL, 0, 0);
    ZELTHREAD thread = 0;
    /* Without an event no thread is started, and started then guards both the wait and the join,
       so neither runs for a thread that does not exist. */
    int started = done && zelThreadCreate(Worker, done, NULL, NULL, &thread) == 0;
    Check(started, "start a worker thread");
    int waited = started ? zelWaitForSingleObject(done, 5000) : ZEL_WAIT_FAILED;
    /* The join comes before zelEventClose, as the worker may still be inside zelEventSet when the
       wait returns. */
    if (started) zelThreadJoin(thread, NULL, NULL);
    printf("  event from the worker thread: %s\n", waited == ZEL_WAIT_SIGNALED ? "signalled" : "timed out");
    Check(waited == ZEL_WAIT_SIGNALED, "wait for the worker's event");
    zelEventClose(done);

    ZELSEM sem;
    zelSemCreate(&sem, 1, 1);
    int first = zelSemAcquire(sem, 0);
    /* Nothing releases the unit between the two acquires, so this one must not block, or the
       example would hang here. */
    int second = zelSemAcquire(sem, 0);
    printf("  semaphore with one unit: first acquire %d, second acquire %d\n", first, second);
    zelSemDestroy(sem);
}

static void ShowStringsAndXml(void) {
    printf("strings and XML\n");
    ZELSTR* s = NULL;
    zelStrCreateCopy(&s, "Hello");
    zelStrAppend(s, ", world");
    printf("  string: \"%s\" (%u characters)\n", zelStrGetPtr(s), zelStrGetLen(s));

    const char* doc = "<order id=\"17\"><item sku=\"A-1\">2</item><item sku=\"B-9\">5</item></order>";
    ZELXML* xml = NULL;
    Check(zelXmlCreate(&xml) == 0, "create an XML document");
    Check(zelXmlParse(xml, doc, (unsigned)strlen(doc), 0) == 0, "parse an XML text");
    ZELXMLELEM* root = zelXmlGetRoot(xml);
    printf("  root element: <%s>\n", root ? zelXmlElemName(root) : "?");
    ZELSTR* out = NULL;
    zelStrCreate(&out);
    Check(zelXmlGenerate(xml, out, 1, 0) == 0, "generate the XML text");
    printf("  generated with indentation:\n%s", zelStrGetPtr(out));
    zelStrDestroy(out);
    zelXmlDestroy(xml);
    zelStrDestroy(s);
}

static void ShowIni(const char* folder) {
    printf("INI settings\n");
    char path[512];
    snprintf(path, sizeof path, "%s/example.ini", folder);
    FILE* f = fopen(path, "w");
    if (f) {
        fputs("; example settings\n[server]\nhost = localhost ; where to connect\nport = 8080\n", f);
        fclose(f);
    }
    ZELINI* ini = NULL;
    zelIniCreate(&ini);
    /* The INI load and save count as successful when nonzero, the reverse of the zero tested for
       the stream, XML and connection calls. */
    Check(zelIniLoad(ini, path) != 0, "load the INI file");
    ZELSTR* value = NULL;
    zelStrCreate(&value);
    printf("  server.host = %s, server.port = %d\n", zelIniGetText(ini, "server", "host", "", value),
           zelIniGetInt(ini, "server", "port", 0));
    zelIniSetInt(ini, "server", "port", 9090);
    Check(zelIniSave(ini, path) != 0, "save the INI file");
    printf("  port changed to %d; the comment stays in place\n", zelIniGetInt(ini, "server", "port", 0));
    zelStrDestroy(value);
    zelIniDestroy(ini);
}

static void ShowStream(const char* folder) {
    printf("streams\n");
    ZELOBJ* stream = NULL;
    /* A 64-byte limit: everything past it goes to a spill file in `folder`. */
    Check(zelStreamCreate(&stream, 64, folder, NULL, 0) == 0, "create a stream");
    for (int i = 1; i <= 10; ++i) {
        char line[64];
        /* n leaves out the terminating NUL, so only text and newline reach the stream: 31 bytes
           for records 1 to 9 and 32 for record 10, 311 in total. Two lines (62 bytes) fit under
           the limit; the third crosses it. */
        int n = snprintf(line, sizeof line, "record %d of the example stream\n", i);
        Check(zelStreamWrite(stream, line, (unsigned)n) == 0, "write a line");
    }
    unsigned size = 0;
    zelStreamGetSize(stream, &size);
    printf("  %u bytes written with a 64-byte memory limit\n", size);
    zelStreamSeek(stream, 0, 0);
    const char* delimiters[] = {"\n", NULL};
    const int lengths[] = {1};
    int lines = 0;
    for (;;) {
        int match = -1;
        unsigned length = 0;
        /* match is reset to -1 on each pass, so a search that finds no further newline ends the
           loop just as an error does. */
        if (zelStreamGetDelimitedLength(stream, delimiters, lengths, &match, &length) != 0 || match < 0) break;
        char buffer[128];
        unsigned got = 0;
        /* length excludes the newline; reading one byte more consumes it, so the next search
           starts on a fresh line. The longest line, 32 bytes, fits the buffer. */
        zelStreamRead(stream, buffer, length + 1, &got);
        if (lines == 0 || lines == 9) printf("  line %d: %.*s\n", lines + 1, (int)length, buffer);
        ++lines;
    }
    printf("  %d lines read back across the spill border\n", lines);
    Check(lines == 10, "read every line back");
    zelStreamDestroy(stream);
}

static void ShowTraceAndProperties(const char* folder) {
    printf("traces and properties\n");
    char path[512];
    snprintf(path, sizeof path, "%s/example.trace", folder);
    ZELOBJ* trace = zelTraceCreateEx(path, ZEL_TRACE_MODE_NEW, 3);
    zelTraceEntry(trace, "ShowTraceAndProperties");
    zelTracePrintfEx(trace, 1, "a line at level %d", 1);
    zelTracePrintfEx(trace, 9, "a line at level 9 is switched off");
    zelTraceExit(trace, "ShowTraceAndProperties", 0);
    /* The trace is destroyed before its file is opened for reading, so the read starts after the
       writer is finished. */
    zelTraceDestroy(trace);
    FILE* f = fopen(path, "r");
    char line[256];
    while (f && fgets(line, sizeof line, f)) printf("  trace: %s", line);
    if (f) fclose(f);

    static ZEL_CONNECTION_VTABLE table = {NULL, NULL, NULL};
    ZELOBJ* connection = NULL;
    Check(zelConnectionCreate(&connection, &table) == 0, "create a connection");
    Check(zelObjectSetError(connection, 42, "disk full") == 0, "set the connection's error");
    int code = 0;
    const char* text = NULL;
    unsigned length = 0;
    zelPropertyGetInteger(connection, 0, 0, &code);
    zelPropertyGetText(connection, 1, 0, &text, &length);
    printf("  connection ErrorCode = %d, ErrorMsg = \"%.*s\"\n", code, (int)length, text ? text : "");
    /* Another expected failure, printed rather than checked. */
    int status = zelPropertySetInteger(connection, 9999, 0, 1);
    const char* function = NULL;
    zelGetLastError(&text, &function, &status);
    printf("  property 9999: %d \"%s\" raised by %s\n", status, text, function);
    zelObjectDestroy(connection);
}

int main(void) {
    /* A writable array, not a pointer to a literal, because mkdtemp replaces the X characters in
       place. */
    char folder[] = "/tmp/zel_exampleXXXXXX";
    if (!mkdtemp(folder)) return 1;

    ShowStatusAndThreads();
    ShowStringsAndXml();
    ShowIni(folder);
    ShowStream(folder);
    ShowTraceAndProperties(folder);

    char home[512];
    if (zelGetHomeDir(home, sizeof home) == 0)
        printf("home directory: %s\n", home);
    else
        printf("home directory: not set (VRS_HOME_DIR)\n");

    /* Must name each file the sections leave in the folder; a new section that writes one has to
       add it here, or rmdir fails. That failure prints a message but does not change the exit
       status. */
    const char* files[] = {"example.ini", "example.trace"};
    for (unsigned i = 0; i < sizeof files / sizeof files[0]; ++i) {
        char path[512];
        snprintf(path, sizeof path, "%s/%s", folder, files[i]);
        unlink(path);
    }
    if (rmdir(folder) != 0) printf("could not remove %s (a spill file was left behind?)\n", folder);
    printf("%s\n", g_failures ? "example finished with failures" : "example finished");
    return g_failures ? 1 : 0;
}
