#ifndef ZEL_FRAME_MODULES_H
#define ZEL_FRAME_MODULES_H

// Module start-ups and shut-downs, run by the library object in this order at
// load and in reverse at unload. Each module defines its own pair.
void zel_init_orvpi();
void zel_fini_orvpi();
void zel_init_orvpim();
void zel_fini_orvpim();
void zel_init_zel_trac();
void zel_fini_zel_trac();

#endif
