// CSV and separated records: the first two bytes choose the layout
// (separator, record delimiter, header, declared fields, size limit), the
// third seeds the burst sizes; the rest is the data. A read in bursts must
// give exactly what a one-shot read gives.
#include <cstddef>
#include <cstdint>

#include "records_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zelengine;
    if (size < 3) return 0;
    uint8_t a = data[0], b = data[1];
    Layout l;
    l.split = (a & 1) ? FieldSplit::Csv : FieldSplit::Separator;
    static const char* const kSeparators[] = {",", ";", "\t", "||"};
    l.separator = kSeparators[(a >> 1) & 3];
    switch ((a >> 3) & 3) {
        case 0: l.record = RecordKind::Lines; break;
        case 1:
            l.record = RecordKind::Delimited;
            l.delimiter = "\r\n";
            break;
        case 2:
            l.record = RecordKind::Delimited;
            l.delimiter = "#";
            break;
        default:
            l.record = RecordKind::FixedLength;
            l.recordLength = 1 + (b & 15);
            break;
    }
    l.header = (a >> 5) & 1;
    l.skipEmptyRecords = (a >> 6) & 1;
    if (b & 16) {
        FieldDecl f1, f2;
        f1.name = "a";
        f2.name = "b";
        l.fields = {f1, f2};
    }
    size_t limit = (b & 32) ? 16 : (size_t(1) << 20);
    std::string input(reinterpret_cast<const char*>(data) + 3, size - 3);
    zelfuzz::CheckSameInBursts(l, input, data[2], limit);
    return 0;
}
