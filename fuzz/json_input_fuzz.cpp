// JSON and JSON Lines inputs: the first byte chooses the format, the records
// path, an explode path and the size limit, the second seeds the burst
// sizes; the rest is the document. A read in bursts must give exactly what a
// one-shot read gives, and nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>

#include "document_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint8_t a = data[0];
    bool lines = a & 1;
    std::string records = (a & 2) && !lines ? "data.orders" : "";
    std::string explode = (a & 4) ? "items" : "";
    size_t limit = (a & 8) ? 24 : (size_t(1) << 20);
    zelengine::Layout l = zelfuzz::DocumentLayout(
        lines ? "jsonl" : "json", {"id", "a.b", "items.sku", "items", "t[1]", "['x.y']"}, records, explode);
    std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
    zelfuzz::CheckDocumentInBursts(l, input, data[1], limit);
    return 0;
}
