#ifndef ZEL_TRACE_TRACE_H
#define ZEL_TRACE_TRACE_H

// Trace objects (type 5). An object writes through one shared trace file of
// the process-wide list g_pFileList; it may instead hold a request that
// opens the file on the first line written. A trace object takes no lock of
// its own: one thread at a time uses it.

#include "frame/base.h"
#include "trace/trace_file.h"
#include "util/zel_list.h"
#include "util/zel_string.h"

// A deferred open: what Open is called with on the first line written.
class CZelTraceRequest {
public:
    CZelTraceRequest(const char* path, int mode, int level) : m_path(path), m_mode(mode), m_level(level) {}

    CZelString<char> m_path;
    int m_mode;
    int m_level;
};

class CZelTrace : public CZelBase {
public:
    CZelTrace();
    CZelTrace(const char* path, int mode, int level);
    ~CZelTrace() override;

    // 1 when attached to the shared file of `path` (empty or null: the
    // standard output); 0 when the path cannot be opened or resolved. An
    // open object lets go of its old file first.
    int Open(const char* path, int mode, int level);
    void Close();

    void Entry(const char* name);
    void Exit(const char* name, int rc);
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void VPrintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void WriteBin(const void* data, unsigned size);

    // Costs neither a lock nor a call.
    int CheckLevel(int level) const { return _level >= level ? 1 : 0; }

    bool IsOpen() const { return _file != nullptr; }
    CZelTraceFile* GetTraceFile() const { return _file; }
    int GetLevel() const { return _level; }

private:
    // Opens through the request when not open; false when there is nothing
    // to write to.
    bool _EnsureOpen();

    _ZELPOS* _pos;               // node of _file in g_pFileList
    CZelTraceFile* _file;        // null when not open
    int _level;                  // output marked L is written when _level >= L
    CZelTraceRequest* _request;  // owned; null when none
};

// The open trace files; its own lock guards every look-up, addition and
// removal, and is always taken before a file's lock.
extern CZelList<CZelTraceFile>* g_pFileList;

// Runs `body` and swallows any failure into `failed`: tracing never reports
// errors to its callers.
template <class R, class Body>
R ZelTraceQuiet(R failed, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failed;
    }
}

#endif
