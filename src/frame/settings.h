#ifndef ZEL_FRAME_SETTINGS_H
#define ZEL_FRAME_SETTINGS_H

// The configuration-file path held for the engine and adapters: set by
// zelSetVRSINI, read by zelGetVRSINI; no lock (set before threads start).
extern char g_szVRSINI[4096];

#endif
