/* INI files, read and edited in memory: lookups scan the text, edits change
 * only the value, line or section concerned, and every other byte is saved
 * back as it was read. */
#ifndef ZEL_INI_H
#define ZEL_INI_H

#include "zel_base.h"
#include "zel_util.h"

/* Opaque INI text handle. */
typedef struct ZELINI ZELINI;

ZEL_BEGIN_DECLS

/* Status; -8 for a null `out`, -10 when the object cannot be made. */
ZEL_API int zelIniCreate(ZELINI** out);
/* A null handle is ignored. */
ZEL_API void zelIniDestroy(ZELINI* ini);

/* 1 when the file was read (or written), 0 otherwise; a failed load keeps
 * the text as it was. Only a regular file loads: a FIFO, a device or a
 * directory gives 0 at once. A save writes a new file beside the old one and
 * replaces it only when complete, so a failed save leaves the old file as it
 * was; its permissions are kept, and a symbolic link keeps pointing where it
 * pointed. When a file fails, the calling thread's last error says why:
 * -14 "File open failed", -15 "File write failed" (saving), -16 "File read
 * failed" (loading; also a file that is no regular file). */
ZEL_API int zelIniLoad(ZELINI* ini, const char* path);
ZEL_API int zelIniSave(ZELINI* ini, const char* path);

/* The value of `key` in `section`, or `defaultValue` when the key is missing
 * or (for the integer) empty. */
ZEL_API int zelIniGetInt(ZELINI* ini, const char* section, const char* key, int defaultValue);
/* Sets `out` to the value or the default (empty when null) and returns its
 * text; null on a bad argument. */
ZEL_API const char* zelIniGetText(ZELINI* ini, const char* section, const char* key, const char* defaultValue,
                                  ZELSTR* out);

/* 1 when written in memory, 0 for a null or unfindable name (empty, not
 * starting with a letter or digit), for names or texts holding a line break,
 * and for texts that a lookup would read back as another: a space or tab at
 * either end, a ";" at the start or directly after a space or tab (a comment
 * starts there). Every text written reads back the same. An existing value
 * is replaced in place, a new key ends its section, a new section is
 * appended. */
ZEL_API int zelIniSetInt(ZELINI* ini, const char* section, const char* key, int value);
ZEL_API int zelIniSetText(ZELINI* ini, const char* section, const char* key, const char* text);

ZEL_END_DECLS

#endif
