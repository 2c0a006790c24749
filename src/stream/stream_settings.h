#ifndef ZEL_STREAM_STREAM_SETTINGS_H
#define ZEL_STREAM_STREAM_SETTINGS_H

// The process-wide settings of adapter streams: the memory limit and the
// spill directory of the streams of adapters created afterwards. Both are
// guarded by one lock inside stream_settings.cpp; read them with
// ZelGetGlobalStreamSettings rather than directly.
extern unsigned _gnStreamMaxSize;  // 500 MiB at start
extern char _gszStreamDir[2048];   // empty: "/tmp"

// Stores both settings; a directory of 2048 characters or more is refused
// with -9 (a shortened path would name another directory).
void ZelSetGlobalStreamSettings(unsigned limit, const char* directory);
// Copies both settings out.
void ZelGetGlobalStreamSettings(unsigned& limit, char (&directory)[2048]);

#endif
