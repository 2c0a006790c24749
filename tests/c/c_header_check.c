/* Includes the umbrella header from C and makes a few calls through it. */
#include "zel.h"
#include <stdio.h>
#include <string.h>

/* Calls the library from C and expands its property lists into a table, stopping at the first
   failed check with an exit status from 1 to 7 that tells which one it was. Reaching the end
   prints a pass line and returns 0. */
int main(void) {
    const char* text = NULL;
    const char* func = NULL;
    int type = 0;
    int status = zelObjectGetType(NULL, &type);
    if (status != ZEL_E_NULL_ARGUMENT) return 1;
    zelGetLastError(&text, &func, &status);
    if (strcmp(text, "Null argument") != 0 || strcmp(func, "zelObjectGetType") != 0) return 2;
    if (strcmp(zelErrorGetText(ZEL_E_BUFFER_TOO_SMALL), "Buffer too small - data trucated") != 0) return 3;
    {
        /* The property lists expand in C: every row once, names where given. */
#define C_ROW(constant, number, name, descriptor, served, field) {constant, name, descriptor},
        /* Static initialisers must be constant expressions in C, so the lists have to expand to
           constants. Rows follow list order: map, card, adapter, connection. */
        static const struct {
            int id;
            const char* name;
            int descriptor;
        } rows[] = {ZEL_MAP_PROP_LIST(C_ROW) ZEL_CARD_PROP_LIST(C_ROW) ZEL_ADAPTER_PROP_LIST(C_ROW)
                        ZEL_CONNECTION_PROP_LIST(C_ROW)};
#undef C_ROW
        size_t count = sizeof rows / sizeof rows[0];
        if (count != ZEL_MAP_PROP_COUNT + ZEL_CARD_PROP_COUNT + ZEL_ADAPTER_PROP_COUNT + ZEL_CONNECTION_PROP_COUNT)
            return 4;
        /* Map rows come first, so a property's number minus the first map number is its index,
           provided the numbers run without gaps. */
        if (rows[ZEL_MAP_PROP_WORKSPACE_PAGING_SIZE - ZEL_MAP_FIRST_PROP].id != ZEL_MAP_PROP_WORKSPACE_PAGING_SIZE ||
            strcmp(rows[ZEL_MAP_PROP_WORKSPACE_PAGING_SIZE - ZEL_MAP_FIRST_PROP].name, "WorkspacePagingSize") != 0)
            return 5;
        if (rows[ZEL_MAP_PROP_OWN_160 - ZEL_MAP_FIRST_PROP].name != NULL) return 6;
        if (rows[count - 1].id != ZEL_CONNECTION_PROP_OWN_410 || rows[count - 1].descriptor != ZEL_PROP_INTEGER) return 7;
    }
    puts("1 passed, 0 failed");
    return 0;
}
