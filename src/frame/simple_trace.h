#ifndef ZEL_FRAME_SIMPLE_TRACE_H
#define ZEL_FRAME_SIMPLE_TRACE_H

#include "sys/lock.h"
#include <cstddef>
#include <cstdio>

// The diagnostic trace file named by VRSPI_LOG or ORVPI_LOG. Each line carries
// the "<pid-tid>:\t" prefix; whole lines are serialised by _lock.
class CZelSimpleTrace {
public:
    explicit CZelSimpleTrace(const char* path);
    ~CZelSimpleTrace();
    CZelSimpleTrace(const CZelSimpleTrace&) = delete;
    CZelSimpleTrace& operator=(const CZelSimpleTrace&) = delete;

    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool IsOpen() const { return _file != nullptr; }

private:
    FILE* _file;
    CZelMutex _lock;  // guards writes to _file
};

extern CZelSimpleTrace* vrsg_pTrace;

// The "<%03u-%03u>:\t" line prefix with the process and thread id.
int ZelFormatLinePrefix(char* buffer, size_t size);

#endif
