// The adapter types the resource manager knows: the built-in ones, the
// plug-ins of the configuration and those shipped beside libzel, the plug-in
// libraries it has loaded, and
// the adapters it has made (with the table of their type).
#ifndef ZEL_ENGINE_ORVRMGR_REGISTRY_H
#define ZEL_ENGINE_ORVRMGR_REGISTRY_H

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvrmgr/plugin_config.h"
#include "zel/zel_plugin.h"

namespace zelengine {

// What the resource manager uses of a plug-in table (or a built-in one).
struct AdapterFunctions {
    ZEL_ADAPTER_VTABLE* adapter = nullptr;
    ZEL_CONNECTION_VTABLE* connection = nullptr;
    int (*created)(ZELOBJ* adapter) = nullptr;
    void (*destroying)(ZELOBJ* adapter) = nullptr;
};

// A built-in adapter type.
struct BuiltinAdapter {
    const char* name;
    unsigned short type;
    const ZEL_PLUGIN_TABLE* (*table)();
};

class AdapterRegistry {
public:
    static AdapterRegistry& Instance();

    // The type of `name`, or ZEL_ADAPTER_TYPE_NONE.
    unsigned short TypeOf(const char* name);
    // The functions of `type` (loading its plug-in once): 0, or a failure
    // status with `message` set.
    int FunctionsOf(unsigned short type, AdapterFunctions* functions, std::string* message);
    // The names of every adapter type, built-in, configured and shipped,
    // separated by ", ".
    std::string KnownNames();
    // Re-reads the configuration and loads every plug-in it names: 0, or the
    // first fault's status with `message` holding every fault, a line each.
    int Refresh(std::string* message);

    // The adapters made by the resource manager.
    void Remember(ZELOBJ* adapter, unsigned short type, const AdapterFunctions& functions);
    // Forgets `adapter` and gives what was remembered; false when unknown.
    bool Forget(ZELOBJ* adapter, unsigned short* type, AdapterFunctions* functions);
    bool Lookup(ZELOBJ* adapter, unsigned short* type, AdapterFunctions* functions);

    static bool IsBuiltinName(const std::string& name);

private:
    AdapterRegistry() = default;
    // Reads the configuration when it was never read or zelGetVRSINI names
    // another file now (or always, with `force`). Needs mutex_.
    void _EnsureConfig(bool force);
    // Loads the plug-in of `line` once. Needs mutex_.
    int _Load(const PluginLine& line, AdapterFunctions* functions, std::string* message);

    // Guards every member below. Plug-in entry points run under it (once per
    // library and entry); adapter functions and hooks never do.
    std::mutex mutex_;
    bool read_ = false;
    PluginConfig config_;
    std::map<std::string, void*> libraries_;  // loaded path -> handle, never closed
    std::map<std::pair<std::string, std::string>, AdapterFunctions> tables_;  // (path, entry) -> functions
    std::unordered_map<ZELOBJ*, std::pair<unsigned short, AdapterFunctions>> live_;
};

}  // namespace zelengine

#endif
