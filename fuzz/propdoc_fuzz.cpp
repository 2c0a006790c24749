// Property XML documents on any input, applied to a map with two input and
// two output cards and their adapters, or to one of those. No input may
// crash, hang or leak; a failure is a negative status; and whatever the
// input did, the map's own document reads back, applies to the map again
// and then reads back unchanged.
//
// The first byte chooses the object the document is applied to; the rest is
// the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "map/engine_loader.h"
#include "zel.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Adapters are made as the resource manager makes them, over a function
// table that is never called here.
ZEL_ADAPTER_VTABLE s_table = {};

int CreateAdapter(ZELOBJ* card, unsigned short, ZELOBJ** adapter) { return zelAdapterCreate(adapter, card, &s_table); }
int DestroyAdapter(ZELOBJ* adapter, int) { return zelObjectDestroy(adapter); }

struct ResourceManager {
    ResourceManager() {
        g_ZelEngine.RMCreateAdapterObject = CreateAdapter;
        g_ZelEngine.RMDestroyAdapterObject = DestroyAdapter;
        g_pZelLoadLibraries->AdoptAssignedProcedures();
    }
};

// The whole document of `object` with its cards and adapters.
std::string Document(ZELOBJ* object) {
    std::vector<char> buffer(4096);
    unsigned size = static_cast<unsigned>(buffer.size());
    int rc = zelPropertyGetAllPropertiesXML(object, buffer.data(), &size, 1);
    if (rc == ZEL_E_INVALID_ARGUMENT) {
        Check(size > buffer.size());
        buffer.resize(size);
        rc = zelPropertyGetAllPropertiesXML(object, buffer.data(), &size, 1);
    }
    Check(rc == 0);
    return buffer.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ResourceManager s_manager;
    if (size == 0 || size > (1u << 16)) return 0;

    tagExecutionOptions options{};
    tagCardInfo cards[4]{};
    cards[0].flags = cards[1].flags = ZEL_CARD_FLAG_INPUT;
    ZELOBJ* map = nullptr;
    Check(zelMapCreateAllObjects(&map, "fuzz", &options, cards, 4, nullptr, nullptr) == 0);

    // Targets: the map, its four cards, their adapters, and an adapter that
    // no card holds.
    std::vector<ZELOBJ*> targets{map};
    for (int n = 1; n <= 2; ++n) {
        ZELOBJ *in = nullptr, *out = nullptr;
        Check(zelMapGetInputCardObject(map, n, &in) == 0);
        Check(zelMapGetOutputCardObject(map, n, &out) == 0);
        targets.push_back(in);
        targets.push_back(out);
    }
    for (size_t i = 1; i <= 4; ++i) {
        ZELOBJ* adapter = nullptr;
        Check(zelCardGetAdapterObject(targets[i], &adapter) == 0);
        targets.push_back(adapter);
    }
    ZELOBJ* loose = nullptr;
    Check(zelAdapterCreate(&loose, targets[1], &s_table) == 0);
    targets.push_back(loose);

    std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
    int rc = zelPropertySetPropertiesXML(targets[data[0] % targets.size()], xml.c_str());
    Check(rc <= 0);

    std::string document = Document(map);
    Check(zelPropertySetPropertiesXML(map, document.c_str()) == 0);
    Check(Document(map) == document);

    Check(zelObjectDestroy(loose) == 0);
    Check(zelMapUnload(map) == 0);
    return 0;
}
