/* A small host program: shows status texts, the last error, a thread that
 * signals an event, a semaphore and the installation settings. */
#include "zel.h"
#include <stdio.h>

static void* Worker(void* arg) {
    zelSleep(20);
    zelEventSet((ZELEVENT)arg);
    return arg;
}

int main(void) {
    printf("status -31: %s\n", zelErrorGetText(ZEL_E_BUFFER_TOO_SMALL));

    int type = 0;
    int status = zelObjectGetType(NULL, &type);
    const char *text = NULL, *function = NULL;
    zelGetLastError(&text, &function, &status);
    printf("zelObjectGetType(NULL): %d \"%s\" raised by %s\n", status, text, function);

    ZELEVENT done = zelEventCreate(NULL, 0, 0);
    ZELTHREAD thread;
    if (!done || zelThreadCreate(Worker, done, NULL, NULL, &thread) != 0) return 1;
    int waited = zelWaitForSingleObject(done, 5000);
    void* result = NULL;
    zelThreadJoin(thread, NULL, &result);
    printf("event from worker thread: %s\n", waited == ZEL_WAIT_SIGNALED ? "signalled" : "timed out");
    zelEventClose(done);

    ZELSEM sem;
    zelSemCreate(&sem, 1, 1);
    int first = zelSemAcquire(sem, 0);
    int second = zelSemAcquire(sem, 0);
    printf("semaphore with one unit: first acquire %d, second acquire %d (%s)\n", first, second,
           zelErrorGetText(second));
    zelSemDestroy(sem);

    char home[512];
    if (zelGetHomeDir(home, sizeof home) == 0)
        printf("home directory: %s\n", home);
    else
        printf("home directory: not set (VRS_HOME_DIR)\n");
    zelSetVRSINI("/etc/zel/zel.ini");
    char ini[512];
    zelGetVRSINI(ini, sizeof ini);
    printf("configuration file: %s\n", ini);
    return waited == ZEL_WAIT_SIGNALED ? 0 : 1;
}
