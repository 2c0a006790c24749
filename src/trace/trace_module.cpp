// Start-up and shut-down of the trace module (the list of open trace files).
#include "frame/modules.h"

void zel_init_zel_trac() {}
void zel_fini_zel_trac() {}
