// Fixed-width fields in fixed-length records or in lines: the first bytes
// choose the record length and three field positions, the next seeds the
// burst sizes; the rest is the data. A read in bursts must give exactly what
// a one-shot read gives.
#include <cstddef>
#include <cstdint>

#include "records_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelengine;
    if (size < 6) return 0;
    Layout l;
    l.split = FieldSplit::FixedWidth;
    bool lines = data[0] & 1;
    l.record = lines ? RecordKind::Lines : RecordKind::FixedLength;
    l.recordLength = 1 + (data[0] >> 1) % 24;
    l.trimPad = data[0] & 0x80;
    for (int k = 0; k < 3; ++k) {
        FieldDecl f;
        f.name = "f" + std::to_string(k);
        f.start = (data[1 + k] >> 4) % 16;
        f.width = 1 + (data[1 + k] & 15);
        l.fields.push_back(f);
    }
    size_t limit = (data[4] & 1) ? 8 : (size_t(1) << 20);
    std::string input(reinterpret_cast<const char*>(data) + 6, size - 6);
    zelfuzz::CheckSameInBursts(l, input, data[5], limit);
    return 0;
}
