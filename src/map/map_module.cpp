// Start-up and shut-down of the map module (engine loader and map set cache).
#include "frame/modules.h"

void zel_init_orvpim() {}
void zel_fini_orvpim() {}
