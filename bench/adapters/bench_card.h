// A stand-alone card with its adapter, for the adapter benchmarks.
#ifndef ZEL_BENCH_ADAPTERS_BENCH_CARD_H
#define ZEL_BENCH_ADAPTERS_BENCH_CARD_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "zel.h"
#include "zel/zel_plugin.h"

// Only negative results abort. Positive ones pass because Drain needs them to see the end of the
// data. With an adapter given, its provider message is printed too.
inline void BenchCheck(int rc, const char* what, ZELOBJ* adapter = nullptr) {
    if (rc >= 0) return;
    const char* msg = nullptr;
    if (adapter) zelPropertyGetText(adapter, ZEL_ADAPTER_PROP_PROVIDER_MSG, 0, &msg, nullptr);
    std::fprintf(stderr, "%s failed: %d %s\n", what, rc, msg ? msg : "");
    std::abort();
}

struct BenchCard {
    ZELOBJ* card = nullptr;
    ZELOBJ* adapter = nullptr;
    BenchCard(const char* type, bool input, const std::string& commandLine) {
        BenchCheck(zelCardCreate(&card), "zelCardCreate");
        BenchCheck(zelPropertySetInteger(card, ZEL_CARD_PROP_DIRECTION, 0, input ? 1 : 0), "Direction");
        BenchCheck(zelCardOverrideAdapter(card, type, 0), "zelCardOverrideAdapter");
        BenchCheck(zelCardGetAdapterObject(card, &adapter), "zelCardGetAdapterObject");
        BenchCheck(zelPropertySetText(adapter, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, commandLine.c_str(), 0),
                   "CommandLine");
    }
    ~BenchCard() { zelObjectDestroy(card); }
    ZELOBJ* In() {
        ZELOBJ* s = nullptr;
        zelAdaptGetInputStreamObject(adapter, &s);
        return s;
    }
    ZELOBJ* Out() {
        ZELOBJ* s = nullptr;
        zelAdaptGetOutputStreamObject(adapter, &s);
        return s;
    }
    // Reads every burst, emptying the stream after each as the engine does;
    // the bytes read.
    unsigned long long Drain() {
        BenchCheck(zelAdaptBeginTransaction(adapter, nullptr), "BeginTransaction", adapter);
        unsigned long long total = 0;
        int rc = 0;
        do {
            rc = zelAdaptGet(adapter, nullptr);
            BenchCheck(rc, "Get", adapter);
            unsigned size = 0;
            zelStreamGetSize(In(), &size);
            total += size;
            zelStreamSetSize(In(), 0);
        } while (rc == 0);
        BenchCheck(zelAdaptEndTransaction(adapter, nullptr, ZEL_TX_COMMIT), "EndTransaction", adapter);
        return total;
    }
    // Writes `text` (whole records of lines) in one transaction, a Put for
    // every `burst` bytes or so, emptying the stream after each as the
    // engine does.
    void PutAll(const std::string& text, size_t burst) {
        BenchCheck(zelAdaptBeginTransaction(adapter, nullptr), "BeginTransaction", adapter);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = std::min(at + burst, text.size());
            end = text.find('\n', end - 1) + 1;  // whole records
            zelStreamWrite(Out(), text.data() + at, static_cast<unsigned>(end - at));
            BenchCheck(zelAdaptPut(adapter, nullptr), "Put", adapter);
            zelStreamSetSize(Out(), 0);
            at = end;
        }
        BenchCheck(zelAdaptEndTransaction(adapter, nullptr, ZEL_TX_COMMIT), "EndTransaction", adapter);
    }
};

// Uses the steady clock, so changes of the system time do not distort a measurement.
inline double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A scratch folder for the benchmark's files ($ZEL_BENCH_DIR or /tmp).
inline std::string BenchDir() {
    const char* base = std::getenv("ZEL_BENCH_DIR");
    // An empty ZEL_BENCH_DIR counts as unset. mkdtemp replaces the six X in place, so the string
    // ends up holding the real path; removing the folder is left to the caller.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelbench-XXXXXX";
    if (!mkdtemp(&pattern[0])) std::abort();
    return pattern;
}

#endif
