#include "stream/stream_settings.h"
#include "frame/exception.h"

#include <pthread.h>
#include <cstring>

unsigned _gnStreamMaxSize = 500u * 1024u * 1024u;
char _gszStreamDir[2048] = "";

namespace {
pthread_mutex_t s_settingsLock = PTHREAD_MUTEX_INITIALIZER;  // guards _gnStreamMaxSize and _gszStreamDir
}

void ZelSetGlobalStreamSettings(unsigned limit, const char* directory) {
    size_t len = strlen(directory);
    if (len >= sizeof(_gszStreamDir)) ZelRaise(ZEL_E_INVALID_ARGUMENT, "ZelSetGlobalStreamSettings");
    pthread_mutex_lock(&s_settingsLock);
    memcpy(_gszStreamDir, directory, len + 1);
    _gnStreamMaxSize = limit;
    pthread_mutex_unlock(&s_settingsLock);
}

void ZelGetGlobalStreamSettings(unsigned& limit, char (&directory)[2048]) {
    pthread_mutex_lock(&s_settingsLock);
    limit = _gnStreamMaxSize;
    memcpy(directory, _gszStreamDir, sizeof(_gszStreamDir));
    pthread_mutex_unlock(&s_settingsLock);
}
