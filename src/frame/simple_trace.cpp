#include "frame/simple_trace.h"
#include <cstdarg>

CZelSimpleTrace* vrsg_pTrace = nullptr;

int ZelFormatLinePrefix(char* buffer, size_t size) {
    return snprintf(buffer, size, "<%03u-%03lu>:\t", static_cast<unsigned>(zelProcessId()),
                    static_cast<unsigned long>(zelThreadId()));
}

CZelSimpleTrace::CZelSimpleTrace(const char* path) : _file(path ? fopen(path, "w") : nullptr) {
    zelCriticalSectionInitialize(&_lock);
}

CZelSimpleTrace::~CZelSimpleTrace() {
    if (_file) fclose(_file);
    zelCriticalSectionDestroy(&_lock);
}

void CZelSimpleTrace::Printf(const char* format, ...) {
    if (!_file) return;
    char prefix[64];
    ZelFormatLinePrefix(prefix, sizeof prefix);
    va_list args;
    va_start(args, format);
    zelCriticalSectionEnter(&_lock);
    fputs(prefix, _file);
    vfprintf(_file, format, args);
    fputc('\n', _file);
    zelCriticalSectionLeave(&_lock);
    va_end(args);
}
