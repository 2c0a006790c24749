/*
 * Keeps both settings under one lock, so that a reader gets a limit and a directory that belong
 * together, never a mix of two calls.
 */
#include "stream/stream_settings.h"
#include "frame/exception.h"
#include "sys/lock.h"

#include <cstring>

unsigned _gnStreamMaxSize = 500u * 1024u * 1024u;
char _gszStreamDir[2048] = "";

namespace {
CZelMutex s_settingsLock;  // guards _gnStreamMaxSize and _gszStreamDir
}

void ZelSetGlobalStreamSettings(unsigned limit, const char* directory) {
    size_t len = strlen(directory);
    // 2047 characters still fit with their terminator; the test comes before either setting is
    // stored.
    if (len >= sizeof(_gszStreamDir)) ZelRaise(ZEL_E_INVALID_ARGUMENT, "ZelSetGlobalStreamSettings");
    CZelLockGuard guard(s_settingsLock);
    memcpy(_gszStreamDir, directory, len + 1);
    _gnStreamMaxSize = limit;
}

void ZelGetGlobalStreamSettings(unsigned& limit, char (&directory)[2048]) {
    CZelLockGuard guard(s_settingsLock);
    limit = _gnStreamMaxSize;
    memcpy(directory, _gszStreamDir, sizeof(_gszStreamDir));
}
