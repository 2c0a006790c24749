/*
 * Calls into the orvadpt and orvrmgr libraries through addresses looked up by symbol name at run
 * time. Each library has one static record that opens it on the first lookup and keeps the handle.
 * A missing library or symbol comes back as a null address, which callers turn into an error text,
 * 0 or null.
 */
#include "platapi/engine_links.h"

#include <cctype>
#include <mutex>
#include <string>

#include "zel/zel_engine.h"
#include "zel/zel_sys.h"

namespace zelengine {

namespace {

// An engine library opened on first use. `lock` guards the whole record.
struct LinkedLibrary {
    const char* name;
    std::mutex lock;
    void* handle = nullptr;

    // The address of `symbol`, or null when the library or the symbol is missing.
    void* Find(const char* symbol) {
        std::lock_guard<std::mutex> hold(lock);
        // A failed load leaves the handle null, so the next lookup tries again.
        if (!handle) handle = zelLoadLibrary(name, 0, 0, nullptr, nullptr);
        return handle ? zelGetProcAddress(handle, symbol) : nullptr;
    }
};

LinkedLibrary& AdapterLibrary() {
    static LinkedLibrary lib{"orvadpt", {}, nullptr};
    return lib;
}

LinkedLibrary& ResourceManager() {
    static LinkedLibrary lib{"orvrmgr", {}, nullptr};
    return lib;
}

class OrvadptNames : public AdapterNames {
public:
    bool Resolve(const std::string& name, unsigned short& type, std::string& error) override {
        auto fn = reinterpret_cast<ZEL_PFN_GetAdptFromString>(AdapterLibrary().Find("GetAdptFromString"));
        if (!fn) {
            error = "adapter " + name + " cannot be resolved: the adapter library orvadpt is not available";
            return false;
        }
        // Empty names and names over 64 characters are refused before the library is asked.
        if (name.empty() || name.size() > 64) {
            error = "unknown adapter '" + name + "'";
            return false;
        }
        type = fn(name.c_str(), 2);
        if (type != ZEL_ADAPTER_TYPE_NONE) return true;
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string hint;
        // The upper-case form is tried only for the hint: if 'sqlite' fails but 'SQLITE' resolves,
        // the error suggests the latter and the call still returns false.
        if (upper != name && fn(upper.c_str(), 2) != ZEL_ADAPTER_TYPE_NONE) hint = "; did you mean '" + upper + "'?";
        error = "unknown adapter '" + name + "'" + hint;
        return false;
    }
};

}  // namespace

AdapterNames& LibraryAdapterNames() {
    static OrvadptNames names;
    return names;
}

int RefreshManagerResourceNames(int argument) {
    auto fn = reinterpret_cast<ZEL_PFN_RMRefreshResourceNames>(ResourceManager().Find("RMRefreshResourceNames"));
    // 0 is also the result when the function cannot be found and nothing was called.
    return fn ? fn(argument) : 0;
}

void* ResourceManagerSymbol(const char* symbol) { return ResourceManager().Find(symbol); }

}  // namespace zelengine
