#include "platapi/run/engine_links.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>

#include "zel/zel_engine.h"
#include "zel/zel_sys.h"

namespace zelengine {

namespace {

// Opens an engine library: first beside libzel.so, where the engine libraries
// stand, then by its short name. A search by short name uses the run path of
// the object that calls dlopen, and tools that wrap dlopen (the sanitizers)
// make that object another one.
void* OpenEngineLibrary(const char* name) {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&zelLoadLibrary), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            std::string beside = path.substr(0, slash + 1) + "lib" + name + ".so";
            if (void* library = zelLoadLibrary(beside.c_str(), 0, 0, nullptr, nullptr)) return library;
        }
    }
    return zelLoadLibrary(name, 0, 0, nullptr, nullptr);
}

// An engine library opened on first use. `lock` guards the whole record.
struct LinkedLibrary {
    const char* name;
    std::mutex lock;
    void* handle = nullptr;

    // The address of `symbol`, or null when the library or the symbol is missing.
    void* Find(const char* symbol) {
        std::lock_guard<std::mutex> hold(lock);
        if (!handle) handle = OpenEngineLibrary(name);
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

// " (known: FILE, SQLITE)": the adapter types the resource manager knows,
// for the message about a name that is none; empty when it cannot tell.
std::string KnownAdapters() {
    auto fn = reinterpret_cast<ZEL_PFN_RMGetAdapterNames>(ResourceManager().Find("RMGetAdapterNames"));
    if (!fn) return std::string();
    std::string names(512, '\0');
    unsigned length = static_cast<unsigned>(names.size());
    int rc = fn(&names[0], &length);
    if (rc == 3) {
        names.assign(length, '\0');
        rc = fn(&names[0], &length);
    }
    if (rc != 0) return std::string();
    names.resize(std::strlen(names.c_str()));
    return names.empty() ? std::string() : " (known: " + names + ")";
}

class OrvadptNames : public AdapterNames {
public:
    bool Resolve(const std::string& name, unsigned short& type, std::string& error) override {
        auto fn = reinterpret_cast<ZEL_PFN_GetAdptFromString>(AdapterLibrary().Find("GetAdptFromString"));
        if (!fn) {
            error = "adapter " + name + " cannot be resolved: the adapter library orvadpt is not available";
            return false;
        }
        if (name.empty() || name.size() > 64) {
            error = "unknown adapter '" + name + "'" + KnownAdapters();
            return false;
        }
        // The adapter library compares names ignoring letter case.
        type = fn(name.c_str(), 2);
        if (type != ZEL_ADAPTER_TYPE_NONE) return true;
        error = "unknown adapter '" + name + "'" + KnownAdapters();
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
    return fn ? fn(argument) : 0;
}

void* ResourceManagerSymbol(const char* symbol) { return ResourceManager().Find(symbol); }

}  // namespace zelengine
