#include "frame/simple_trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "sys/file_calls.h"
#include "sys/thread.h"

CZelSimpleTrace* vrsg_pTrace = nullptr;

int ZelFormatLinePrefix(char* buffer, size_t size) {
    return snprintf(buffer, size, "<%03u-%03lu>:\t", static_cast<unsigned>(ZelSysProcessId()),
                    static_cast<unsigned long>(ZelSysThreadId()));
}

CZelSimpleTrace::CZelSimpleTrace(const char* path) : _file(nullptr) {
    if (!path) return;
    _file = ZelSysFileCalls().fopen(path, "w");
    // The trace is asked for by the environment: a host that cannot have it
    // is told once, and runs on without it.
    if (!_file) fprintf(stderr, "libzel: the trace file '%s' cannot be opened: %s\n", path, strerror(errno));
}

CZelSimpleTrace::~CZelSimpleTrace() {
    if (_file) ZelSysFileCalls().fclose(_file);
}

void CZelSimpleTrace::Printf(const char* format, ...) {
    if (!_file) return;
    // The whole line (prefix, text, newline) is formatted first and written
    // in one piece under the lock: lines of different threads never mix, and
    // a failing write loses the line instead of leaving a part of it.
    char local[1024];
    int head = ZelFormatLinePrefix(local, sizeof local);
    if (head < 0 || static_cast<size_t>(head) >= sizeof local) return;
    va_list args;
    va_start(args, format);
    int len = vsnprintf(local + head, sizeof local - static_cast<size_t>(head), format, args);
    va_end(args);
    if (len < 0) return;
    // The newline takes the place of the terminator.
    size_t total = static_cast<size_t>(head) + static_cast<size_t>(len) + 1;
    char* line = local;
    if (total > sizeof local) {
        line = static_cast<char*>(malloc(total));
        if (!line) return;
        memcpy(line, local, static_cast<size_t>(head));
        va_start(args, format);
        vsnprintf(line + head, total - static_cast<size_t>(head), format, args);
        va_end(args);
    }
    line[total - 1] = '\n';
    {
        CZelLockGuard guard(_lock);
        const CZelFileCalls& calls = ZelSysFileCalls();
        calls.fwrite(line, 1, total, _file);
        calls.fflush(_file);
    }
    if (line != local) free(line);
}
