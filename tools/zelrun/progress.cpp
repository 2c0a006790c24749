/*
 * Turns the engine's status events into counts and the counts into a line of text. StatusMethod
 * finds the attached object through a process-wide pointer, OnEvent updates its atomics, and
 * counts() copies them for the drawing side. The formatting functions below keep no state of their
 * own.
 */
#include "progress.h"

#include <cstdio>

namespace {

std::atomic<ZelrunProgress*> g_progress{nullptr};

void StatusMethod(ZELOBJ*, int event, int, int value) {
    if (ZelrunProgress* p = g_progress.load(std::memory_order_acquire)) p->OnEvent(event, value);
}

// A running count that only grows, whatever order its reports arrive in.
void Raise(std::atomic<long long>& counter, long long value) {
    // A failed exchange reloads `current`, so the test runs again on the newest count: with 500
    // stored, a late report of 400 changes nothing.
    long long current = counter.load(std::memory_order_relaxed);
    while (value > current && !counter.compare_exchange_weak(current, value, std::memory_order_relaxed)) {
    }
}

}  // namespace

void ZelrunProgress::Attach(ZELOBJ* map) {
    // Stored before the method is registered, so the first event already finds its object. Counts
    // are not reset here; a new run needs a new object.
    g_progress.store(this, std::memory_order_release);
    zelMapRegisterStatusMethod(map, StatusMethod, ZEL_EVENT_ALL);
}

void ZelrunProgress::Detach(ZELOBJ* map) {
    // Unregistered first, then the pointer is cleared; an event arriving after that is dropped by
    // the null test in StatusMethod.
    zelMapRegisterStatusMethod(map, nullptr, 0);
    g_progress.store(nullptr, std::memory_order_release);
}

void ZelrunProgress::OnEvent(int event, int value) {
    // The bits are tested one by one, as one call may carry several events, which then share
    // `value`.
    if (event & ZEL_EVENT_RUN_START) started_ = true;
    if (event & ZEL_EVENT_RUN_END) ended_ = true;
    if (event & ZEL_EVENT_CARD_OPEN) ++cardsOpen_;
    if (event & ZEL_EVENT_CARD_CLOSE) --cardsOpen_;
    // The counts are reported as 32-bit running totals.
    if (event & ZEL_EVENT_RECORDS_READ) Raise(recordsRead_, static_cast<unsigned>(value));
    // A total past 2147483647 arrives negative, and the cast makes it positive again.
    if (event & ZEL_EVENT_RECORDS_WRITTEN) Raise(recordsWritten_, static_cast<unsigned>(value));
    if (event & ZEL_EVENT_BYTES_READ) Raise(kibRead_, static_cast<unsigned>(value));
    if (event & ZEL_EVENT_WARNING) {
        ++warnings_;
        if (value > 0) ++rejected_;  // a record a card rejected; 0 is the map's own
    }
    if (event & ZEL_EVENT_ERROR) ++errors_;
}

ZelrunCounts ZelrunProgress::counts() const {
    ZelrunCounts c;
    c.recordsRead = recordsRead_;
    c.recordsWritten = recordsWritten_;
    c.rejected = rejected_;
    c.bytesRead = kibRead_ * 1024;
    c.cardsOpen = cardsOpen_;
    c.warnings = warnings_;
    c.errors = errors_;
    c.started = started_;
    c.ended = ended_;
    return c;
}

std::string ZelrunGrouped(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // For 1234567 commas go in at i = 1 and i = 4, with six and three digits left.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string ZelrunBytes(double bytes) {
    static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // Stops at TiB, the last unit; 1536 becomes "1.5 KiB".
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        snprintf(text, sizeof text, "%.0f B", bytes);
    else
        snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
    return text;
}

std::string ZelrunClock(double seconds) {
    long long s = seconds < 0 ? 0 : static_cast<long long>(seconds);
    char text[32];
    if (s >= 3600)
        snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::string ZelrunProgressLine(const ZelrunCounts& c, double elapsed, long long totalBytes) {
    std::string line = ZelrunGrouped(c.recordsRead) + " records in, " + ZelrunGrouped(c.recordsWritten) + " out";
    if (c.bytesRead > 0 || totalBytes > 0) {
        line += ", " + ZelrunBytes(static_cast<double>(c.bytesRead));
        if (elapsed > 0.05) line += " at " + ZelrunBytes(c.bytesRead / elapsed) + "/s";
    }
    line += ", " + ZelrunClock(elapsed);
    if (totalBytes > 0) {
        double done = static_cast<double>(c.bytesRead) / static_cast<double>(totalBytes);
        if (done > 1) done = 1;
        char percent[16];
        snprintf(percent, sizeof percent, "%3.0f%%", done * 100);
        line += std::string(", ") + percent;
        // Assumes a steady rate: 30 s at 25% leaves 90 s, "1:30". Below 1% the guess would swing
        // too widely.
        if (done > 0.01 && done < 1) line += ", " + ZelrunClock(elapsed * (1 - done) / done) + " left";
    }
    if (c.warnings) line += ", " + std::to_string(c.warnings) + (c.warnings == 1 ? " warning" : " warnings");
    if (c.errors) line += ", " + std::to_string(c.errors) + (c.errors == 1 ? " error" : " errors");
    return line;
}
