#ifndef ZEL_FRAME_SETTINGS_H
#define ZEL_FRAME_SETTINGS_H

// The installation settings: the home folder (VRS_HOME_DIR) and the
// configuration-file path held for the engine and adapters.

// The configuration-file path: set by zelSetVRSINI, read by zelGetVRSINI;
// empty until set. No lock (set before threads start).
extern char g_szVRSINI[4096];

// Each raises with `function`: -28 when there is nothing to give (no
// VRS_HOME_DIR, no path set) or to set (null or empty), -31 when the text
// does not fit the caller's buffer (or the held path).
// The home folder with a "/" after it.
void ZelCopyHomeDir(char* buffer, unsigned size, const char* function);
void ZelCopyConfigPath(char* buffer, unsigned size, const char* function);
void ZelSetConfigPath(const char* path, const char* function);

#endif
