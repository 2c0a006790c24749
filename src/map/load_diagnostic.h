#ifndef ZEL_MAP_LOAD_DIAGNOSTIC_H
#define ZEL_MAP_LOAD_DIAGNOSTIC_H

// The last map-load diagnostic of each thread: why the latest failed load
// failed ("file:line:column: message" lines from the engine, or the
// library's own reason), empty after a successful load. Each thread sees
// only its own.

#include "util/zel_string.h"

// Replaces the calling thread's diagnostic and writes each of its lines to
// the simple trace. Never throws.
void ZelSetLoadDiagnostic(const char* text) noexcept;
// Fetches the engine's diagnostic of the calling thread, or uses `fallback`
// when the engine gives none, then stores it as above; true when the
// engine gave one.
bool ZelTakeEngineLoadDiagnostic(const char* fallback) noexcept;
void ZelClearLoadDiagnostic() noexcept;
// Copies the calling thread's diagnostic like zelStringCopyHelper.
int ZelCopyLoadDiagnostic(char* buffer, unsigned int* length) noexcept;

// Module start-up and shut-down of the per-thread store.
void ZelLoadDiagnosticInit();
void ZelLoadDiagnosticFini() noexcept;

#endif
