/* Paged streams: positioned, growable byte sequences that keep their tail in
 * memory as pages and move it to a spill file when it would pass a limit.
 * Handles: a stream (ZEL_TYPE_STREAM) and its pages (ZEL_TYPE_STREAMPAGE). */
#ifndef ZEL_STREAM_H
#define ZEL_STREAM_H

#include "zel_base.h"

ZEL_BEGIN_DECLS

/* Seek origins. */
#define ZEL_STREAM_SEEK_SET 0
#define ZEL_STREAM_SEEK_CUR 1
#define ZEL_STREAM_SEEK_END 2

/* Creates a stream whose memory part may hold `limit` bytes. Spill data go to
 * the file `name` or, when it is null, to a new file created in `directory`
 * ("/tmp" when null or empty) with a name beginning with "zel" and
 * owner-only permissions. The file is removed with the stream unless `keep`
 * is non-zero. No file is touched until data have to go to it. */
ZEL_API int zelStreamCreate(ZELOBJ** stream, unsigned limit, const char* directory, const char* name, int keep);
/* Destroys a stream; its large pages wait, lazily freed, in a bounded pool
 * of the process for the next streams' pages (see docs/running.md). */
ZEL_API int zelStreamDestroy(ZELOBJ* stream);
/* Changes limit and spill file of a stream that has made no page and spilled
 * nothing yet (-20 otherwise). */
ZEL_API int zelStreamModify(ZELOBJ* stream, unsigned limit, const char* directory, const char* name, int keep);

/* Pages made through a stream belong to the caller until handed over with
 * zelStreamWritePage(Ex) or deleted with zelStreamDeletePage. A stream makes
 * either owned pages (NewPage, NewPageCopy) or referring pages (NewPageRef,
 * whose memory the caller keeps alive and which lift the limit) until
 * zelStreamSetSize(stream, 0); the other kind gives -20. */
ZEL_API int zelStreamNewPage(ZELOBJ* stream, ZELOBJ** page, unsigned size);
ZEL_API int zelStreamNewPageCopy(ZELOBJ* stream, ZELOBJ** page, const void* data, unsigned size);
ZEL_API int zelStreamNewPageRef(ZELOBJ* stream, ZELOBJ** page, const void* data, unsigned size);
ZEL_API int zelStreamDeletePage(ZELOBJ* stream, ZELOBJ* page);

/* Writes at the position (overwriting, then extending). */
ZEL_API int zelStreamWrite(ZELOBJ* stream, const void* data, unsigned count);
/* Appends a page at the end and takes it over; the position ends at the new
 * end. With Ex only the first `used` bytes count. On a failure the page
 * stays the caller's. */
ZEL_API int zelStreamWritePage(ZELOBJ* stream, ZELOBJ* page);
ZEL_API int zelStreamWritePageEx(ZELOBJ* stream, ZELOBJ* page, unsigned used);
/* A seek past the end grows the stream with zero bytes. */
ZEL_API int zelStreamSeek(ZELOBJ* stream, long offset, int origin);
/* Reads up to `count` bytes; *read is 0 at the end (not an error). */
ZEL_API int zelStreamRead(ZELOBJ* stream, void* buffer, unsigned count, unsigned* read);
/* The next bytes as a page that the stream keeps: valid until the next call
 * on the stream, never deleted or handed over by the caller. -21 at the end. */
ZEL_API int zelStreamReadPage(ZELOBJ* stream, ZELOBJ** page);
/* Moves the memory part to the spill file. */
ZEL_API int zelStreamFlush(ZELOBJ* stream);
ZEL_API int zelStreamGetSize(ZELOBJ* stream, unsigned* size);
/* Shortens or grows (with zero bytes) the stream; 0 also ends the page mode. */
ZEL_API int zelStreamSetSize(ZELOBJ* stream, unsigned newSize);
ZEL_API int zelStreamIsEnd(ZELOBJ* stream, int* isEnd);
ZEL_API int zelStreamTell(ZELOBJ* stream, unsigned* position);
/* Copies the whole stream to `path`, replacing the file or, with `append`,
 * after its content. The position is unchanged. A replacing copy is written
 * to a new file beside the old one, which it replaces only when complete: a
 * failure (-15) leaves the old file as it was. The old file's permissions
 * are kept, and a symbolic link at `path` keeps pointing where it pointed.
 * An appended copy counts once it is flushed to the disk; one that fails
 * part-way is cut off again, so the file holds what it held before. */
ZEL_API int zelStreamToFile(ZELOBJ* stream, const char* path, int append);
/* Number of bytes from the position to the first delimiter (or to the end),
 * without moving. `delimiters` ends with a null entry and `lengths[j]` is the
 * length of delimiter j; *matchIndex is the delimiter found or -1. A spill
 * file that lost bytes gives -16, as a read does. */
ZEL_API int zelStreamGetDelimitedLength(ZELOBJ* stream, const char** delimiters, const int* lengths, int* matchIndex,
                                        unsigned* length);

ZEL_API int zelStreamPageGetInfo(ZELOBJ* page, void** data, unsigned* size);

/* Limit and spill directory of the streams of adapters created afterwards. */
ZEL_API int zelSetGlobalStreamSettings(unsigned limit, const char* directory);

ZEL_END_DECLS

#endif
