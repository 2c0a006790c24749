/*
 * Copies the home folder and the held configuration path in and out of fixed buffers. Lengths are
 * checked before any byte is written, so a raise leaves the target unchanged.
 */
#include "frame/settings.h"

#include <cstdlib>
#include <cstring>

#include "frame/exception.h"

char g_szVRSINI[4096] = "";

namespace {
// Copies `text` and `suffix` into a caller's buffer of `size` bytes, or raises -31.
void CopyOut(char* buffer, unsigned size, const char* text, const char* suffix, const char* function) {
    size_t len = strlen(text), extra = strlen(suffix);
    // The 1 is for the terminator: "/opt/z" plus "/" needs 6 + 1 + 1 = 8 bytes, so a size of 7
    // raises.
    if (len + extra + 1 > size) ZelRaise(ZEL_E_BUFFER_TOO_SMALL, function);
    memcpy(buffer, text, len);
    memcpy(buffer + len, suffix, extra + 1);
}
}  // namespace

void ZelCopyHomeDir(char* buffer, unsigned size, const char* function) {
    const char* home = getenv("VRS_HOME_DIR");
    if (!home) ZelRaise(ZEL_E_NOT_FOUND, function);
    CopyOut(buffer, size, home, "/", function);
}

void ZelCopyConfigPath(char* buffer, unsigned size, const char* function) {
    if (!g_szVRSINI[0]) ZelRaise(ZEL_E_NOT_FOUND, function);
    CopyOut(buffer, size, g_szVRSINI, "", function);
}

void ZelSetConfigPath(const char* path, const char* function) {
    if (!path || !*path) ZelRaise(ZEL_E_NOT_FOUND, function);
    size_t len = strlen(path);
    // The terminator must fit too, so 4095 characters is the longest path accepted.
    if (len >= sizeof g_szVRSINI) ZelRaise(ZEL_E_BUFFER_TOO_SMALL, function);
    memcpy(g_szVRSINI, path, len + 1);
}
