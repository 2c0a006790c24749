/* Includes the umbrella header from C and makes a few calls through it. */
#include "zel.h"
#include <stdio.h>
#include <string.h>

int main(void) {
    const char* text = NULL;
    const char* func = NULL;
    int type = 0;
    int status = zelObjectGetType(NULL, &type);
    if (status != ZEL_E_NULL_ARGUMENT) return 1;
    zelGetLastError(&text, &func, &status);
    if (strcmp(text, "Null argument") != 0 || strcmp(func, "zelObjectGetType") != 0) return 2;
    if (strcmp(zelErrorGetText(ZEL_E_BUFFER_TOO_SMALL), "Buffer too small - data trucated") != 0) return 3;
    puts("1 passed, 0 failed");
    return 0;
}
