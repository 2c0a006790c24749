// XML inputs: the first byte chooses the records path, the second seeds the
// burst sizes; the rest is the document. A read in bursts must give exactly
// what a one-shot read gives, and nothing may crash, hang or leak (the
// parser's own thread included).
#include <cstddef>
#include <cstdint>

#include "document_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const char* const kRecords[] = {"", "a/r", "*/*/*", "{urn:x}a/p:r"};
    zelengine::Layout l =
        zelfuzz::DocumentLayout("xml", {"v", "@id", "w/@k", ".", "p:q"}, kRecords[data[0] & 3], "");
    std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
    zelfuzz::CheckDocumentInBursts(l, input, data[1], 1 << 20);
    return 0;
}
