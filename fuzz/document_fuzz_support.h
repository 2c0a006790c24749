// Shared by the JSON and XML input fuzzers: reads a document through its
// format's reader in one burst and again in bursts of sizes drawn from a
// seed, and checks that both give the same records, fields and errors.
#ifndef ZEL_FUZZ_DOCUMENT_FUZZ_SUPPORT_H
#define ZEL_FUZZ_DOCUMENT_FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platapi/io/format.h"

namespace zelfuzz {

// A layout as the compiler makes it for `format NAME` with fields at these paths.
inline zelengine::Layout DocumentLayout(const char* format, const std::vector<std::string>& paths,
                                        const std::string& records, const std::string& explode) {
    using namespace zelengine;
    Layout l;
    l.format = FindFormat(format);
    std::vector<FormatFault> faults;
    l.format->finish({}, FormatChoices(), l, faults);
    l.recordPath = records;
    l.explodePath = explode;
    for (size_t k = 0; k < paths.size(); ++k) {
        FieldDecl d;
        d.name = "f" + std::to_string(k);
        d.hasHeaderName = true;
        d.headerName = paths[k];
        l.fields.push_back(d);
    }
    return l;
}

inline std::vector<std::string> ReadDocument(const zelengine::Layout& layout, const std::string& input, uint32_t seed,
                                             bool oneShot, size_t limit) {
    using namespace zelengine;
    ReaderLimits limits;
    limits.maxRecordBytes = limit;
    std::unique_ptr<RecordReader> reader = FormatOf(layout).makeReader(layout, limits);
    std::vector<std::string> out;
    if (!reader->ok()) return {"layout " + reader->error().message};
    size_t pos = 0;
    uint32_t rng = seed | 1;
    std::string burst;  // its own allocation, so that a read past it is caught
    for (int guard = 0; guard < 1000000; ++guard) {
        ReadStatus s = reader->next();
        if (s == ReadStatus::Record) {
            const Record& r = reader->record();
            std::string line = std::to_string(r.number) + "@" + std::to_string(r.offset) + ":";
            for (auto f : r.fields) {
                if (!f.data()) {
                    line += "~";
                    continue;
                }
                line += std::to_string(f.size()) + "=";
                line.append(f.data(), f.size());
            }
            out.push_back(line);
        } else if (s == ReadStatus::Error) {
            out.push_back("E " + reader->error().message);
        } else if (s == ReadStatus::End) {
            break;
        } else {
            if (pos >= input.size()) {
                reader->finish();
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
            reader->feed(burst.data(), burst.size(), false);
        }
        if (out.size() > 100000) break;
    }
    return out;
}

inline void CheckDocumentInBursts(const zelengine::Layout& layout, const std::string& input, uint32_t seed,
                                  size_t limit) {
    std::vector<std::string> whole = ReadDocument(layout, input, seed, true, limit);
    std::vector<std::string> parts = ReadDocument(layout, input, seed, false, limit);
    if (whole != parts) {
        fprintf(stderr, "one-shot and burst reads differ\n");
        for (size_t k = 0; k < whole.size() || k < parts.size(); ++k)
            fprintf(stderr, "%s\n   vs %s\n", k < whole.size() ? whole[k].c_str() : "-",
                    k < parts.size() ? parts[k].c_str() : "-");
        abort();
    }
}

}  // namespace zelfuzz

#endif
