#include "trace/trace.h"

#include "frame/modules.h"
#include "sys/file_calls.h"
#include "util/zel_scope.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

CZelList<CZelTraceFile>* g_pFileList = nullptr;

namespace {

// Makes sure `path` exists (creating it empty, never changing it) and puts
// its absolute form into `resolved` and its identity into `st`; false when it
// cannot be opened or resolved, or the result does not fit.
bool ResolveTracePath(const char* path, char (&resolved)[CZelTraceFile::kNameSize], struct stat64& st) {
    resolved[0] = '\0';
    if (!path || !*path) return true;
    const CZelFileCalls& io = ZelSysFileCalls();
    int fd = ZelSysOpen(path, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0) return false;
    ZelSysClose(fd);
    // realpath gets its own buffer: a fixed one shorter than the platform's
    // longest path could be overrun.
    CZelMallocPtr<char> full(io.realpath(path, nullptr));
    if (!full) return false;
    size_t len = strlen(full.get());
    if (len >= sizeof resolved) return false;
    memcpy(resolved, full.get(), len + 1);
    return io.stat(resolved, &st) == 0;
}

}  // namespace

void zel_init_zel_trac() {
    CZelTraceFile::StartLevels();
    // A list that cannot be made leaves tracing off: every Open gives 0.
    g_pFileList = ZelTraceQuiet<CZelList<CZelTraceFile>*>(nullptr, [] { return new CZelList<CZelTraceFile>(1); });
}

void zel_fini_zel_trac() {
    delete g_pFileList;
    g_pFileList = nullptr;
    CZelTraceFile::StopLevels();
}

CZelTrace::CZelTrace() : CZelBase(ZEL_TYPE_TRACE), _pos(nullptr), _file(nullptr), _level(0), _request(nullptr) {}

CZelTrace::CZelTrace(const char* path, int mode, int level)
    : CZelBase(ZEL_TYPE_TRACE), _pos(nullptr), _file(nullptr), _level(level), _request(nullptr) {
    _request = new CZelTraceRequest(path, mode, level);
}

CZelTrace::~CZelTrace() {
    delete _request;
    _request = nullptr;
    Close();
}

int CZelTrace::Open(const char* path, int mode, int level) {
    Close();
    char resolved[CZelTraceFile::kNameSize];
    struct stat64 st = {};
    if (!ResolveTracePath(path, resolved, st)) return 0;
    if (!g_pFileList) return 0;
    CZelLockGuard guard(*g_pFileList);
    for (_ZELPOS* pos = g_pFileList->HeadPos(); pos;) {
        _ZELPOS* at = pos;
        CZelTraceFile& file = g_pFileList->GetNext(pos);
        // A file is shared while the path still names it (log rotation may
        // have renamed it away and made the path anew).
        if (strcmp(file.GetName(), resolved) == 0 && file.IsFile(st) && file.Open(resolved, mode == 1)) {
            _pos = at;
            _file = &file;
            _level = level;
            return 1;
        }
    }
    // A file that cannot be opened still joins the list: it takes no output.
    CZelTraceFile& file = g_pFileList->NewHead();
    file.Open(resolved, mode == 1);
    _pos = g_pFileList->HeadPos();
    _file = &file;
    _level = level;
    return 1;
}

void CZelTrace::Close() {
    if (!_file) return;
    if (g_pFileList) {
        CZelLockGuard guard(*g_pFileList);
        if (_file->Close() && g_pFileList->_CheckValidPos(_pos) == 0) g_pFileList->DelNode(_pos, 0);
    }
    _pos = nullptr;
    _file = nullptr;
}

bool CZelTrace::_EnsureOpen() {
    if (_file) return true;
    if (!_request) return false;
    return Open(_request->m_path.GetPtr(), _request->m_mode, _request->m_level) == 1;
}

void CZelTrace::Entry(const char* name) {
    if (!name || !_EnsureOpen()) return;
    _file->Printf(1, "[%s]", name);
}

void CZelTrace::Exit(const char* name, int rc) {
    if (!name || !_EnsureOpen()) return;
    const char* verdict = rc == 0 ? "OK" : rc > 0 ? "-- warning --" : "*** ERROR ***";
    _file->Printf(-1, "[%s] (rc = %d) %s", name, rc, verdict);
}

void CZelTrace::VPrintf(const char* format, va_list args) {
    if (!format || !_EnsureOpen()) return;
    _file->VPrintf(0, format, args);
}

void CZelTrace::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void CZelTrace::WriteBin(const void* data, unsigned size) {
    if (!data || !_EnsureOpen()) return;
    _file->WriteBin(0, data, size);
}
