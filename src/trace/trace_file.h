#ifndef ZEL_TRACE_TRACE_FILE_H
#define ZEL_TRACE_TRACE_FILE_H

// One trace file, shared by every trace object that opened its resolved path
// and counted by them. Each line (and each whole dump) is written under the
// file's own lock and flushed at once, so lines of different threads never
// mix. Each thread keeps its own indentation level per file, all of them in
// one thread-local slot of the trace module (not one per file: the process
// has few of them). Files are opened, written and closed through the
// library's file calls (sys/file_calls.h).

#include "sys/lock.h"
#include "zel/zel_frame.h"
#include "zel/zel_sys.h"
#include <sys/stat.h>
#include <cstdarg>
#include <cstdio>

class CZelTraceFile {
public:
    enum { kNameSize = 2048 };

    CZelTraceFile();
    ~CZelTraceFile();
    CZelTraceFile(const CZelTraceFile&) = delete;
    CZelTraceFile& operator=(const CZelTraceFile&) = delete;

    // First use: takes the name and opens it ("a" with `append`, else "w";
    // an empty name is the standard output). Later uses: counts one more
    // user; without `append` a named file starts empty again for everyone.
    // 0 once the last user has closed it.
    int Open(const char* name, int append);
    // One user less; 1 when that was the last one (a named file is closed).
    int Close();

    // One line: the header for `step` (+1 entry, -1 exit, 0 plain), the text,
    // a newline; flushed.
    void VPrintf(int step, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
    void Printf(int step, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // A hex dump of `size` bytes in rows of 16, each row with its header.
    void WriteBin(int step, const void* data, unsigned size);

    const char* GetName() const { return _name; }
    int GetOpenCount();
    bool IsOpen();
    // False when the open file is no longer the one `st` describes (the
    // path was renamed away and made anew, as log rotation does). The
    // standard output, and a file that could not be opened, have no
    // identity: they answer true.
    bool IsFile(const struct stat64& st);

    // The slot of the per-thread levels: made at the trace module's
    // start-up, destroyed at its shut-down (without it every level is 0).
    static void StartLevels();
    static void StopLevels();

private:
    // The calling thread's level for this file; -1 when it has none (which
    // counts as 0).
    int _tab();
    void _SetTab(int level);
    // The indentation of a line written with `step` (+1 entry, -1 exit, 0
    // plain); the thread's level moves on as the step says.
    int _Indent(int step);
    // One line to the open file: the prefix and indentation for `step`,
    // `text` and a newline, in one write. The caller holds _lock.
    void _WriteLine(int step, const char* text, size_t len);
    // Opens the named file with `mode` ("a" or "w"); null when it cannot.
    FILE* _OpenFile(const char* mode);
    void _CloseFile();

    char _name[kNameSize];      // resolved path; empty for the standard output
    FILE* _file;                // null when opening failed
    unsigned long long _id;     // tells the file's levels apart; never reused
    int _openCount;             // -1 never opened, else users
    CZelMutex _lock;            // guards _file, _openCount, _name and every write
};

#endif
