// Shared by the record reader fuzzers: reads bytes in one burst and again in
// bursts of sizes drawn from a seed, and checks that both give the same
// records, fields, numbers, offsets and errors.
#ifndef ZEL_FUZZ_RECORDS_FUZZ_SUPPORT_H
#define ZEL_FUZZ_RECORDS_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "platapi/io/reader.h"

namespace zelfuzz {

// One line per record or error.
inline std::vector<std::string> ReadInBursts(const zelengine::Layout& layout, const std::string& input, uint32_t seed,
                                             bool oneShot, size_t limit) {
    using namespace zelengine;
    ReaderLimits limits;
    limits.maxRecordBytes = limit;
    RecordReader reader(layout, limits);
    std::vector<std::string> out;
    size_t pos = 0;
    uint32_t rng = seed | 1;
    std::string burst;  // its own allocation, so that a read past it is caught
    bool fed = false;
    for (;;) {
        ReadStatus s = reader.next();
        if (s == ReadStatus::Record) {
            const Record& r = reader.record();
            std::string line = std::to_string(r.number) + "@" + std::to_string(r.offset) + ":";
            for (auto f : r.fields) {
                line += std::to_string(f.size()) + "=";
                line.append(f.data(), f.size());
            }
            out.push_back(line);
        } else if (s == ReadStatus::Error) {
            const ReadError& e = reader.error();
            out.push_back("E " + e.message);
            if (e.code == ReadErrc::BadLayout) break;
        } else if (s == ReadStatus::End) {
            break;
        } else {
            if (fed && pos >= input.size()) {
                reader.finish();
                continue;
            }
            size_t n = input.size() - pos;
            if (!oneShot) {
                rng = rng * 1103515245u + 12345u;
                size_t pick = (rng >> 16) % 9 + 1;
                if (pick < n) n = pick;
            }
            burst.assign(input, pos, n);
            pos += n;
            fed = true;
            reader.feed(burst.data(), burst.size(), oneShot);
        }
        if (out.size() > 100000) break;
    }
    return out;
}

inline void CheckSameInBursts(const zelengine::Layout& layout, const std::string& input, uint32_t seed, size_t limit) {
    std::vector<std::string> whole = ReadInBursts(layout, input, seed, true, limit);
    std::vector<std::string> parts = ReadInBursts(layout, input, seed, false, limit);
    if (whole != parts) {
        fprintf(stderr, "one-shot and burst reads differ\n");
        for (size_t k = 0; k < whole.size() || k < parts.size(); ++k)
            fprintf(stderr, "%s\n   vs %s\n", k < whole.size() ? whole[k].c_str() : "-", k < parts.size() ? parts[k].c_str() : "-");
        abort();
    }
}

}  // namespace zelfuzz

#endif
