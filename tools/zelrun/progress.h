// Progress of a run, counted from the run's status events, and the one-line
// display drawn from those counts.
#ifndef ZELRUN_PROGRESS_H
#define ZELRUN_PROGRESS_H

#include <atomic>
#include <string>

#include "zel.h"

struct ZelrunCounts {
    long long recordsRead = 0;
    long long recordsWritten = 0;
    long long bytesRead = 0;  // from the KiB the engine reports
    int cardsOpen = 0;
    int warnings = 0;
    long long rejected = 0;  // the warnings that are rejected records
    int errors = 0;
    bool started = false;
    bool ended = false;
};

// Written by the status method on the running thread, read by the drawing
// thread; every field is an atomic of its own, so a reader may see one count
// a step ahead of another, never a torn value.
class ZelrunProgress {
public:
    // Registers the status method on `map` for every event, counting into
    // this object (one registration per process at a time).
    void Attach(ZELOBJ* map);
    void Detach(ZELOBJ* map);

    void OnEvent(int event, int value);
    ZelrunCounts counts() const;

private:
    std::atomic<long long> recordsRead_{0}, recordsWritten_{0}, kibRead_{0};
    std::atomic<int> cardsOpen_{0}, warnings_{0}, errors_{0};
    std::atomic<long long> rejected_{0};
    std::atomic<bool> started_{false}, ended_{false};
};

// "1,234,567"
std::string ZelrunGrouped(long long n);
// "512 B", "3.4 KiB", "12.0 MiB", ...
std::string ZelrunBytes(double bytes);
// "0:07", "1:02:03"
std::string ZelrunClock(double seconds);

// The progress line: records in and out, bytes read, rate, elapsed time,
// and percent with the time left when `totalBytes` (the inputs' size) is
// known (> 0).
std::string ZelrunProgressLine(const ZelrunCounts& counts, double elapsed, long long totalBytes);

#endif
