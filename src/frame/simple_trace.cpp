#include "frame/simple_trace.h"

#include <cstdarg>

#include "sys/thread.h"

CZelSimpleTrace* vrsg_pTrace = nullptr;

int ZelFormatLinePrefix(char* buffer, size_t size) {
    return snprintf(buffer, size, "<%03u-%03lu>:\t", static_cast<unsigned>(ZelSysProcessId()),
                    static_cast<unsigned long>(ZelSysThreadId()));
}

CZelSimpleTrace::CZelSimpleTrace(const char* path) : _file(path ? fopen(path, "w") : nullptr) {}

CZelSimpleTrace::~CZelSimpleTrace() {
    if (_file) fclose(_file);
}

void CZelSimpleTrace::Printf(const char* format, ...) {
    if (!_file) return;
    char prefix[64];
    ZelFormatLinePrefix(prefix, sizeof prefix);
    va_list args;
    va_start(args, format);
    {
        CZelLockGuard guard(_lock);
        fputs(prefix, _file);
        vfprintf(_file, format, args);
        fputc('\n', _file);
    }
    va_end(args);
}
