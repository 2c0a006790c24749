// A host that prints the home directory the library reports, then creates and
// destroys one object so that the simple trace gets its birth and death lines.
#include "frame/base.h"
#include "zel.h"
#include <cstdio>

int main() {
    char buffer[512];
    int rc = zelGetHomeDir(buffer, sizeof buffer);
    if (rc == 0)
        printf("home=%s\n", buffer);
    else
        printf("rc=%d\n", rc);
    delete new CZelBase(ZEL_TYPE_STREAM);
    return 0;
}
