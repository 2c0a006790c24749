// Map files through the lexer, parser and compiler: any bytes give a program
// or diagnostics, never a crash, a hang or a leak. Settings are not applied
// (that is libzel's property code, fuzzed through its own documents).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platapi/lang/map_loader.h"

namespace {

class FuzzAdapters : public zelengine::AdapterNames {
public:
    bool Resolve(const std::string& name, unsigned short& type, std::string& error) override {
        if (name == "FILE" || name == "SQLITE") {
            type = name == "FILE" ? 1 : 2;
            return true;
        }
        error = "unknown adapter '" + name + "'";
        return false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    FuzzAdapters adapters;
    zelengine::Diagnostics diags("fuzz.map");
    zelengine::LoadedMap loaded;
    bool ok = zelengine::BuildMap(text, "fuzz.map", adapters, nullptr, diags, loaded);
    std::string report = diags.Text();
    // A map loads whole or reports why not.
    if (ok == report.empty() && (ok ? loaded.program != nullptr : true)) return 0;
    __builtin_trap();
}
