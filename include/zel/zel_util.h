/* Foundation containers: byte buffers, narrow and wide strings, linked
 * lists, keyed lists, byte-span, wildcard and C-string helpers. */
#ifndef ZEL_UTIL_H
#define ZEL_UTIL_H

#include "zel_base.h"
#include <wchar.h>

/* A position in a list, keyed list or XML INI document: the address of one
 * entry. Null stands for no entry. A position of another list, or of
 * another family, is refused with -9. */
typedef struct _ZELPOS _ZELPOS;

/* Opaque container handles. They are plain containers, not objects: the
 * family's own Destroy function frees them, zelObjectDestroy must not. */
typedef struct ZELMEM ZELMEM;               /* byte buffer */
typedef struct ZELSTR ZELSTR;               /* narrow string */
typedef struct ZELWSTR ZELWSTR;             /* wide string */
typedef struct ZELLIST ZELLIST;             /* list of void* values */
typedef struct ZELINTKEYLIST ZELINTKEYLIST; /* int keys, void* values */
typedef struct ZELSTRKEYLIST ZELSTRKEYLIST; /* text keys, void* values */

ZEL_BEGIN_DECLS

/* Byte buffers, strings and wide strings.
 *
 * Functions with an int status return 0 on success; a failure is also the
 * calling thread's last error. Counts are in elements. A null handle (target
 * or source) gives -19; a position past the used count (arrays) or the
 * length (strings) gives -7, a count reaching past it -9; a FromHandleEx
 * count past the source's used bytes gives -9.
 *
 * Functions returning a value give a neutral value for a null handle and
 * record -19: null pointers, counts 0, zelMemGetAt -1, zelStrGetAt and
 * zelWStrGetAt 0, comparisons -1. An index at or past the used count gives
 * the same neutral value with -7. A null source text compares as 1. The
 * byte comparisons' FromHandleEx count is cut to the other's used bytes. */
ZEL_API int zelMemCreate(ZELMEM** out);
ZEL_API int zelMemCreateEx(ZELMEM** out, unsigned size, unsigned growBy, int zeroFill);
ZEL_API int zelMemCreateClone(ZELMEM** out, ZELMEM* source);
ZEL_API int zelMemCreateCopy(ZELMEM** out, const unsigned char* data, unsigned size, unsigned growBy, int zeroFill);
ZEL_API void zelMemDestroy(ZELMEM* h);
ZEL_API unsigned char* zelMemGetPtr(ZELMEM* h);
ZEL_API unsigned zelMemGetAllocated(ZELMEM* h);
ZEL_API unsigned zelMemGetUsed(ZELMEM* h);
ZEL_API int zelMemGetAt(ZELMEM* h, int index);
ZEL_API int zelMemCopy(ZELMEM* h, const unsigned char* data, unsigned n);
ZEL_API int zelMemAppend(ZELMEM* h, const unsigned char* data, unsigned n);
ZEL_API int zelMemCopyFromHandle(ZELMEM* h, ZELMEM* source);
ZEL_API int zelMemAppendFromHandle(ZELMEM* h, ZELMEM* source);
ZEL_API int zelMemCopyFromHandleEx(ZELMEM* h, ZELMEM* source, unsigned n);
ZEL_API int zelMemAppendFromHandleEx(ZELMEM* h, ZELMEM* source, unsigned n);
ZEL_API int zelMemInsert(ZELMEM* h, unsigned pos, const unsigned char* data, unsigned n);
ZEL_API int zelMemInsertFromHandle(ZELMEM* h, unsigned pos, ZELMEM* source);
ZEL_API int zelMemInsertFromHandleEx(ZELMEM* h, unsigned pos, ZELMEM* source, unsigned n);
ZEL_API int zelMemCompare(ZELMEM* h, const unsigned char* data, unsigned n);
ZEL_API int zelMemCompareFromHandle(ZELMEM* h, ZELMEM* other);
ZEL_API int zelMemCompareFromHandleEx(ZELMEM* h, ZELMEM* other, unsigned n);
ZEL_API int zelMemDelete(ZELMEM* h, unsigned pos, unsigned n);
ZEL_API int zelMemSetSize(ZELMEM* h, unsigned size, const unsigned char* inside);

ZEL_API int zelStrCreate(ZELSTR** out);
ZEL_API int zelStrCreateEx(ZELSTR** out, unsigned size, unsigned growBy);
ZEL_API int zelStrCreateClone(ZELSTR** out, ZELSTR* source);
ZEL_API int zelStrCreateCopy(ZELSTR** out, const char* text);
ZEL_API int zelStrCreateCopyEx(ZELSTR** out, const char* text, unsigned len, unsigned growBy);
ZEL_API void zelStrDestroy(ZELSTR* h);
ZEL_API char* zelStrGetPtr(ZELSTR* h);
ZEL_API unsigned zelStrGetLen(ZELSTR* h);
ZEL_API unsigned zelStrGetSize(ZELSTR* h);
ZEL_API int zelStrSetSize(ZELSTR* h, unsigned size);
ZEL_API int zelStrGetAt(ZELSTR* h, unsigned index);
ZEL_API int zelStrCopy(ZELSTR* h, const char* text);
ZEL_API int zelStrCopyEx(ZELSTR* h, const char* text, unsigned n);
ZEL_API int zelStrCopyW(ZELSTR* h, const wchar_t* text);
ZEL_API int zelStrCopyExW(ZELSTR* h, const wchar_t* text, unsigned n);
ZEL_API int zelStrCopyFromHandle(ZELSTR* h, ZELSTR* source);
ZEL_API int zelStrCopyFromHandleEx(ZELSTR* h, ZELSTR* source, unsigned n);
ZEL_API int zelStrCopyFromHandleW(ZELSTR* h, ZELWSTR* source);
ZEL_API int zelStrCopyFromHandleExW(ZELSTR* h, ZELWSTR* source, unsigned n);
ZEL_API int zelStrAppend(ZELSTR* h, const char* text);
ZEL_API int zelStrAppendEx(ZELSTR* h, const char* text, unsigned n);
ZEL_API int zelStrAppendW(ZELSTR* h, const wchar_t* text);
ZEL_API int zelStrAppendExW(ZELSTR* h, const wchar_t* text, unsigned n);
ZEL_API int zelStrAppendFromHandle(ZELSTR* h, ZELSTR* source);
ZEL_API int zelStrAppendFromHandleEx(ZELSTR* h, ZELSTR* source, unsigned n);
ZEL_API int zelStrAppendFromHandleW(ZELSTR* h, ZELWSTR* source);
ZEL_API int zelStrAppendFromHandleExW(ZELSTR* h, ZELWSTR* source, unsigned n);
ZEL_API int zelStrInsert(ZELSTR* h, unsigned pos, const char* text);
ZEL_API int zelStrInsertEx(ZELSTR* h, unsigned pos, const char* text, unsigned n);
ZEL_API int zelStrInsertW(ZELSTR* h, unsigned pos, const wchar_t* text);
ZEL_API int zelStrInsertExW(ZELSTR* h, unsigned pos, const wchar_t* text, unsigned n);
ZEL_API int zelStrInsertFromHandle(ZELSTR* h, unsigned pos, ZELSTR* source);
ZEL_API int zelStrInsertFromHandleEx(ZELSTR* h, unsigned pos, ZELSTR* source, unsigned n);
ZEL_API int zelStrInsertFromHandleW(ZELSTR* h, unsigned pos, ZELWSTR* source);
ZEL_API int zelStrInsertFromHandleExW(ZELSTR* h, unsigned pos, ZELWSTR* source, unsigned n);
ZEL_API int zelStrCompare(ZELSTR* h, const char* text);
ZEL_API int zelStrCompareEx(ZELSTR* h, const char* text, unsigned n);
ZEL_API int zelStrCompareW(ZELSTR* h, const wchar_t* text);
ZEL_API int zelStrCompareExW(ZELSTR* h, const wchar_t* text, unsigned n);
ZEL_API int zelStrCompareFromHandle(ZELSTR* h, ZELSTR* source);
ZEL_API int zelStrCompareFromHandleEx(ZELSTR* h, ZELSTR* source, unsigned n);
ZEL_API int zelStrCompareFromHandleW(ZELSTR* h, ZELWSTR* source);
ZEL_API int zelStrCompareFromHandleExW(ZELSTR* h, ZELWSTR* source, unsigned n);
ZEL_API int zelStrDelete(ZELSTR* h, unsigned pos, unsigned n);

/* The first argument of zelWStrSetSize is not read. */
ZEL_API int zelWStrCreate(ZELWSTR** out);
ZEL_API int zelWStrCreateEx(ZELWSTR** out, unsigned size, unsigned growBy);
ZEL_API int zelWStrCreateClone(ZELWSTR** out, ZELWSTR* source);
ZEL_API int zelWStrCreateCopy(ZELWSTR** out, const wchar_t* text);
ZEL_API int zelWStrCreateCopyEx(ZELWSTR** out, const wchar_t* text, unsigned len, unsigned growBy);
ZEL_API void zelWStrDestroy(ZELWSTR* h);
ZEL_API wchar_t* zelWStrGetPtr(ZELWSTR* h);
ZEL_API unsigned zelWStrGetLen(ZELWSTR* h);
ZEL_API unsigned zelWStrGetSize(ZELWSTR* h);
ZEL_API int zelWStrSetSize(int* unused, ZELWSTR* h, unsigned size);
ZEL_API wchar_t zelWStrGetAt(ZELWSTR* h, unsigned index);
ZEL_API int zelWStrCopy(ZELWSTR* h, const wchar_t* text);
ZEL_API int zelWStrCopyEx(ZELWSTR* h, const wchar_t* text, unsigned n);
ZEL_API int zelWStrCopyA(ZELWSTR* h, const char* text);
ZEL_API int zelWStrCopyExA(ZELWSTR* h, const char* text, unsigned n);
ZEL_API int zelWStrCopyFromHandle(ZELWSTR* h, ZELWSTR* source);
ZEL_API int zelWStrCopyFromHandleEx(ZELWSTR* h, ZELWSTR* source, unsigned n);
ZEL_API int zelWStrCopyFromHandleA(ZELWSTR* h, ZELSTR* source);
ZEL_API int zelWStrCopyFromHandleExA(ZELWSTR* h, ZELSTR* source, unsigned n);
ZEL_API int zelWStrAppend(ZELWSTR* h, const wchar_t* text);
ZEL_API int zelWStrAppendEx(ZELWSTR* h, const wchar_t* text, unsigned n);
ZEL_API int zelWStrAppendA(ZELWSTR* h, const char* text);
ZEL_API int zelWStrAppendExA(ZELWSTR* h, const char* text, unsigned n);
ZEL_API int zelWStrAppendFromHandle(ZELWSTR* h, ZELWSTR* source);
ZEL_API int zelWStrAppendFromHandleEx(ZELWSTR* h, ZELWSTR* source, unsigned n);
ZEL_API int zelWStrAppendFromHandleA(ZELWSTR* h, ZELSTR* source);
ZEL_API int zelWStrAppendFromHandleExA(ZELWSTR* h, ZELSTR* source, unsigned n);
ZEL_API int zelWStrInsert(ZELWSTR* h, unsigned pos, const wchar_t* text);
ZEL_API int zelWStrInsertEx(ZELWSTR* h, unsigned pos, const wchar_t* text, unsigned n);
ZEL_API int zelWStrInsertA(ZELWSTR* h, unsigned pos, const char* text);
ZEL_API int zelWStrInsertExA(ZELWSTR* h, unsigned pos, const char* text, unsigned n);
ZEL_API int zelWStrInsertFromHandle(ZELWSTR* h, unsigned pos, ZELWSTR* source);
ZEL_API int zelWStrInsertFromHandleEx(ZELWSTR* h, unsigned pos, ZELWSTR* source, unsigned n);
ZEL_API int zelWStrInsertFromHandleA(ZELWSTR* h, unsigned pos, ZELSTR* source);
ZEL_API int zelWStrInsertFromHandleExA(ZELWSTR* h, unsigned pos, ZELSTR* source, unsigned n);
ZEL_API int zelWStrCompare(ZELWSTR* h, const wchar_t* text);
ZEL_API int zelWStrCompareEx(ZELWSTR* h, const wchar_t* text, unsigned n);
ZEL_API int zelWStrCompareA(ZELWSTR* h, const char* text);
ZEL_API int zelWStrCompareExA(ZELWSTR* h, const char* text, unsigned n);
ZEL_API int zelWStrCompareFromHandle(ZELWSTR* h, ZELWSTR* source);
ZEL_API int zelWStrCompareFromHandleEx(ZELWSTR* h, ZELWSTR* source, unsigned n);
ZEL_API int zelWStrCompareFromHandleA(ZELWSTR* h, ZELSTR* source);
ZEL_API int zelWStrCompareFromHandleExA(ZELWSTR* h, ZELSTR* source, unsigned n);
ZEL_API int zelWStrDelete(ZELWSTR* h, unsigned pos, unsigned n);

/* Linked lists of the caller's void* values (never freed by the list).
 * A null list handle gives -19 (the void functions ignore it; HeadPos and
 * TailPos give null). */
ZEL_API int zelListCreate(ZELLIST** out);
ZEL_API int zelListCreateEx(ZELLIST** out, int withLock);
ZEL_API void zelListDestroy(ZELLIST* list);
ZEL_API int zelListAddHead(ZELLIST* list, void* value);
ZEL_API int zelListAddTail(ZELLIST* list, void* value);
ZEL_API int zelListAddBefore(ZELLIST* list, _ZELPOS* pos, void* value);
ZEL_API int zelListAddAfter(ZELLIST* list, _ZELPOS* pos, void* value);
ZEL_API _ZELPOS* zelListHeadPos(ZELLIST* list);
ZEL_API _ZELPOS* zelListTailPos(ZELLIST* list);
ZEL_API int zelListGetAtPos(ZELLIST* list, _ZELPOS* pos, void** value);
ZEL_API int zelListGetNext(ZELLIST* list, _ZELPOS** pos, void** value);
ZEL_API int zelListGetPrev(ZELLIST* list, _ZELPOS** pos, void** value);
ZEL_API int zelListDelNode(ZELLIST* list, _ZELPOS** pos, int toPrev);
ZEL_API void zelListEmpty(ZELLIST* list);
ZEL_API void zelListLock(ZELLIST* list);
ZEL_API void zelListUnlock(ZELLIST* list);

/* Keyed lists: unique keys in ascending order (integers by signed value,
 * texts by byte order), values are the caller's void* (never freed by the
 * list). Lookup results: 0 found, -1 or 1 the key belongs to the left or
 * right of *pos, -2 empty list (*pos null). A null list handle gives -19
 * (the void functions ignore it; positions are null and counts 0). A null
 * text key gives -8. DelAt clears *pos. */
ZEL_API int zelIntKeyListCreate(ZELINTKEYLIST** out);
ZEL_API int zelIntKeyListCreateEx(ZELINTKEYLIST** out, int withLock);
ZEL_API void zelIntKeyListDestroy(ZELINTKEYLIST* list);
ZEL_API _ZELPOS* zelIntKeyListFirstPos(ZELINTKEYLIST* list);
ZEL_API _ZELPOS* zelIntKeyListLastPos(ZELINTKEYLIST* list);
ZEL_API int zelIntKeyListLookup(ZELINTKEYLIST* list, int key, _ZELPOS** pos, int* result);
ZEL_API int zelIntKeyListAddEntry(ZELINTKEYLIST* list, int key, void* value, int* result);
ZEL_API int zelIntKeyListGetAt(ZELINTKEYLIST* list, _ZELPOS* pos, void** value);
ZEL_API int zelIntKeyListGetNext(ZELINTKEYLIST* list, _ZELPOS** pos, void** value);
ZEL_API int zelIntKeyListGetPrev(ZELINTKEYLIST* list, _ZELPOS** pos, void** value);
ZEL_API unsigned zelIntKeyListGetCount(ZELINTKEYLIST* list);
ZEL_API int zelIntKeyListDelAt(ZELINTKEYLIST* list, _ZELPOS** pos);
ZEL_API void zelIntKeyListEmpty(ZELINTKEYLIST* list);
ZEL_API void zelIntKeyListLock(ZELINTKEYLIST* list);
ZEL_API void zelIntKeyListUnlock(ZELINTKEYLIST* list);

ZEL_API int zelStrKeyListCreate(ZELSTRKEYLIST** out);
ZEL_API int zelStrKeyListCreateEx(ZELSTRKEYLIST** out, int withLock);
ZEL_API void zelStrKeyListDestroy(ZELSTRKEYLIST* list);
ZEL_API _ZELPOS* zelStrKeyListFirstPos(ZELSTRKEYLIST* list);
ZEL_API _ZELPOS* zelStrKeyListLastPos(ZELSTRKEYLIST* list);
ZEL_API int zelStrKeyListLookup(ZELSTRKEYLIST* list, const char* key, _ZELPOS** pos, int* result);
ZEL_API int zelStrKeyListAddEntry(ZELSTRKEYLIST* list, const char* key, void* value, int* result);
ZEL_API int zelStrKeyListGetAt(ZELSTRKEYLIST* list, _ZELPOS* pos, void** value);
ZEL_API int zelStrKeyListGetNext(ZELSTRKEYLIST* list, _ZELPOS** pos, void** value);
ZEL_API int zelStrKeyListGetPrev(ZELSTRKEYLIST* list, _ZELPOS** pos, void** value);
ZEL_API unsigned zelStrKeyListGetCount(ZELSTRKEYLIST* list);
ZEL_API int zelStrKeyListDelAt(ZELSTRKEYLIST* list, _ZELPOS** pos);
ZEL_API void zelStrKeyListEmpty(ZELSTRKEYLIST* list);
ZEL_API void zelStrKeyListLock(ZELSTRKEYLIST* list);
ZEL_API void zelStrKeyListUnlock(ZELSTRKEYLIST* list);

/* Byte-span helpers. Buffers are given by pointer and length and need no
 * terminator; sets are zero-terminated texts. They keep no state, raise
 * nothing and leave the last error alone. */
ZEL_API unsigned _zel_memspn(const unsigned char* buf, unsigned len, const char* set, unsigned setLen);
ZEL_API unsigned _zel_memcspn(const unsigned char* buf, unsigned len, const char* set, unsigned setLen);
/* The set with its terminating zero byte (a zero byte in buf is a member). */
ZEL_API unsigned zel_memspn(const unsigned char* buf, unsigned len, const char* set);
ZEL_API unsigned zel_memcspn(const unsigned char* buf, unsigned len, const char* set);
/* The set without its terminator. */
ZEL_API unsigned zel_memspnx(const unsigned char* buf, unsigned len, const char* set);
ZEL_API unsigned zel_memcspnx(const unsigned char* buf, unsigned len, const char* set);
/* A malloc'ed copy (free it with free), null when memory runs out. */
ZEL_API void* zel_memdup(const void* data, unsigned size);
/* First occurrence of the patLen bytes of pattern, or null (also for a null
 * or empty pattern, a null or empty buffer, or a pattern longer than it). */
ZEL_API unsigned char* zel_memnstr(const unsigned char* buf, const char* pattern, int bufLen, int patLen);
ZEL_API unsigned char* zel_memstr(const unsigned char* buf, const char* str, int bufLen);
/* Non-overlapping occurrences, counted from the start. */
ZEL_API unsigned zel_memcount(const unsigned char* buf, const char* pattern, unsigned bufLen, int patLen);
/* Replaces occurrences of pattern by repl in the len bytes of buf while the
 * result fits in capacity; returns the number of replacements. The new
 * length is len + count * (replLen - patLen). */
ZEL_API unsigned zel_memsubst(unsigned char* buf, unsigned len, unsigned capacity, const char* pattern, int patLen,
                              const char* repl, unsigned replLen);

/* Wildcards: "*" any run of characters, "?" exactly one; no escape, no
 * backtracking. 0 on a match, -1 otherwise. zelExtractWildcard writes what
 * the wildcards matched to out (room *outSize on entry; bytes written on a
 * match; never more than the room). */
ZEL_API int zel_iswildcard(char ch);
ZEL_API int zelCompareWildcard(const char* pattern, unsigned patternLen, const char* text, unsigned textLen);
ZEL_API int zelExtractWildcard(const char* pattern, unsigned patternLen, const char* text, unsigned textLen, char* out,
                               unsigned* outSize);

/* In-place C-string helpers; each returns s. zel_strtrim removes characters
 * of set (spaces and tabs for null): mode < 0 at the start, 0 at both ends,
 * 1 at the end, 2 or more nowhere. */
ZEL_API char* zel_strrev(char* s);
ZEL_API char* zel_strlwr(char* s);
ZEL_API char* zel_strtrim(char* s, const char* set, int mode);

ZEL_END_DECLS

#endif
