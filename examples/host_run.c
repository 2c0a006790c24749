/* A host that runs a map the way an application would: it loads the map,
 * changes settings, runs it on a thread of its own while the main thread
 * pauses and continues it (and, with --abort, aborts it), follows the run
 * through its status events, and reads the result and the audit document.
 *
 *   host_run MAP [--abort]
 *
 * Exit status: 0 when the run ended as asked (success, or aborted with
 * --abort), 1 otherwise. */
#include "zel.h"

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counted by the status method on the running thread, read by the main one. */
static atomic_long g_events, g_recordsRead, g_recordsWritten;

static void OnEvent(ZELOBJ* map, int event, int burst, int value) {
    (void)map;
    (void)burst;
    atomic_fetch_add(&g_events, 1);
    if (event & ZEL_EVENT_RECORDS_READ) atomic_store(&g_recordsRead, value);
    if (event & ZEL_EVENT_RECORDS_WRITTEN) atomic_store(&g_recordsWritten, value);
}

/* The thread that runs the map: zelMapRun returns when the engine is done. */
static void* RunMap(void* map) {
    static int status;
    status = zelMapRun((ZELOBJ*)map);
    return &status;
}

static int Fail(const char* what, int status) {
    const char *text = NULL, *function = NULL;
    zelGetLastError(&text, &function, &status);
    fprintf(stderr, "host_run: %s: %s (%d, raised by %s)\n", what, text, status, function);
    return 1;
}

static void ShowCards(ZELOBJ* map) {
    int inputs = 0, outputs = 0;
    zelMapGetInputCardCount(map, &inputs);
    zelMapGetOutputCardCount(map, &outputs);
    for (int i = 1; i <= inputs + outputs; ++i) {
        ZELOBJ* card = NULL;
        const char* name = "";
        int input = i <= inputs;
        if (input)
            zelMapGetInputCardObject(map, i, &card);
        else
            zelMapGetOutputCardObject(map, i - inputs, &card);
        zelPropertyGetText(card, ZEL_CARD_PROP_NAME, 0, &name, NULL);
        printf("  %s card %d: %s\n", input ? "input" : "output", input ? i : i - inputs, name);
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: host_run MAP [--abort]\n");
        return 2;
    }
    int abortRun = argc > 2 && strcmp(argv[2], "--abort") == 0;

    int rc = zelInitAPI(0);
    if (rc < 0) return Fail("zelInitAPI", rc);

    /* Load: on failure the engine says where and why. */
    ZELOBJ* map = NULL;
    rc = zelMapLoadFile(&map, argv[1]);
    if (rc < 0) {
        char why[2048];
        unsigned length = sizeof why;
        if (zelMapGetLoadDiagnostic(why, &length) >= 0) fputs(why, stderr); /* one line a problem */
        zelTermAPI();
        return Fail("zelMapLoadFile", rc);
    }
    printf("loaded %s\n", argv[1]);
    ShowCards(map);

    /* Settings: keep the audit document in memory for this run. */
    if ((rc = zelPropertySetInteger(map, ZEL_MAP_PROP_AUDIT_SWITCH, 0, 1)) < 0 ||
        (rc = zelPropertySetInteger(map, ZEL_MAP_PROP_AUDIT_LOCATION, 0, 1)) < 0) {
        zelMapUnload(map);
        zelTermAPI();
        return Fail("setting the audit", rc);
    }
    zelMapRegisterStatusMethod(map, OnEvent, ZEL_EVENT_ALL);

    /* Run on a thread of its own; the main thread is free to steer it. Paused
     * first, the run stops at its first status call and waits there. */
    zelMapPause(map);
    ZELTHREAD thread;
    if (zelThreadCreate(RunMap, map, NULL, NULL, &thread) != 0) {
        fprintf(stderr, "host_run: cannot start the run thread\n");
        zelMapUnload(map);
        zelTermAPI();
        return 1;
    }
    zelSleep(50);
    printf("paused after %ld events\n", atomic_load(&g_events));
    if (abortRun) {
        zelMapAbort(map); /* wakes the paused run, which ends and rolls back */
        printf("aborted\n");
    } else {
        zelMapContinue(map);
        printf("continued\n");
    }
    void* result = NULL;
    zelThreadJoin(thread, NULL, &result);
    rc = *(int*)result;
    if (rc < 0) {
        zelMapUnload(map);
        zelTermAPI();
        return Fail("zelMapRun", rc);
    }

    /* The engine's result and the audit document. */
    int code = -1;
    const char* message = "";
    zelPropertyGetInteger(map, ZEL_PROP_ERROR_CODE, 0, &code);
    zelPropertyGetText(map, ZEL_PROP_ERROR_MSG, 0, &message, NULL);
    printf("result %d: %s\n", code, message);
    printf("%ld records read, %ld written, %ld events\n", atomic_load(&g_recordsRead),
           atomic_load(&g_recordsWritten), atomic_load(&g_events));

    unsigned length = 0;
    zelMapGetAuditDataLen(map, &length);
    if (length > 0) {
        unsigned char* audit = malloc(length + 1);
        if (audit && zelMapGetAuditData(map, &audit) == 0) {
            audit[length] = 0;
            printf("audit document, %u bytes:\n%s\n", length, (const char*)audit);
        }
        free(audit);
    } else {
        printf("no audit document\n");
    }

    zelMapUnload(map);
    zelTermAPI();
    return (abortRun ? code != 0 : code == 0) ? 0 : 1;
}
