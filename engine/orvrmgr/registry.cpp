/*
 * Turns an adapter name or type number into the functions that serve it, asking a constant table
 * of built-in adapters first and the configured plug-ins second. A plug-in type leads from its
 * configuration line to a library handle, an entry point and a table, whose checked pointers are
 * copied and cached, so later requests load nothing. Configuration, handles, cached functions and
 * the list of live adapters share one mutex, while the built-in table is read without it. Live
 * adapters keep their own copy of the functions, so re-reading the configuration leaves them as
 * they were.
 */
#include "orvrmgr/registry.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>

#include "orvrmgr/file_adapter.h"
#include "zel/zel_frame.h"
#include "zel/zel_engine.h"
#include "zel/zel_sys.h"

namespace zelengine {

namespace {

const BuiltinAdapter kBuiltins[] = {
    {kFileAdapterName, kFileAdapterType, FileAdapterTable},
};

const BuiltinAdapter* FindBuiltin(const char* name) {
    for (const BuiltinAdapter& b : kBuiltins)
        if (strcasecmp(b.name, name) == 0) return &b;
    return nullptr;
}

const BuiltinAdapter* FindBuiltin(unsigned short type) {
    for (const BuiltinAdapter& b : kBuiltins)
        if (b.type == type) return &b;
    return nullptr;
}

// The fields of `table` that its size covers, checked.
int TakeTable(const ZEL_PLUGIN_TABLE* table, AdapterFunctions* out, std::string* why) {
    // The size must reach the end of the `adapter` field; the fields tested with `covers` below
    // may be missing and then stay null.
    constexpr size_t kMinimum = offsetof(ZEL_PLUGIN_TABLE, adapter) + sizeof(table->adapter);
    if (table->size < kMinimum) {
        *why = "its table is " + std::to_string(table->size) + " bytes, too small for interface version " +
               std::to_string(ZEL_PLUGIN_INTERFACE_VERSION);
        return ZEL_E_LOAD_LIBRARY;
    }
    if (table->interfaceVersion != ZEL_PLUGIN_INTERFACE_VERSION) {
        *why = "it speaks plug-in interface version " + std::to_string(table->interfaceVersion) +
               ", this resource manager speaks version " + std::to_string(ZEL_PLUGIN_INTERFACE_VERSION);
        return ZEL_E_LOAD_LIBRARY;
    }
    if (!table->adapter) {
        *why = "its table has no adapter functions";
        return ZEL_E_LOAD_LIBRARY;
    }
    AdapterFunctions f;
    f.adapter = table->adapter;
    // A field counts only when it lies wholly inside the stated size: 8 bytes at offset 24 need a
    // size of at least 32, and with 28 the field is not read.
    auto covers = [&](size_t offset, size_t width) { return table->size >= offset + width; };
    if (covers(offsetof(ZEL_PLUGIN_TABLE, connection), sizeof table->connection)) f.connection = table->connection;
    if (covers(offsetof(ZEL_PLUGIN_TABLE, AdapterCreated), sizeof table->AdapterCreated))
        f.created = table->AdapterCreated;
    if (covers(offsetof(ZEL_PLUGIN_TABLE, AdapterDestroying), sizeof table->AdapterDestroying))
        f.destroying = table->AdapterDestroying;
    *out = f;
    return 0;
}

// Empty when `symbol` is the address of a function symbol; else why not.
std::string WhyNotAFunction(void* symbol) {
    Dl_info info;
    void* extra = nullptr;
    // The loader reports the nearest symbol at or below an address, so the exact comparison is
    // needed to be sure that the entry describes this symbol and not a neighbour.
    if (!dladdr1(symbol, &info, &extra, RTLD_DL_SYMENT) || !extra || info.dli_saddr != symbol)
        return "the loader tells nothing of the symbol";
    const auto* entry = static_cast<const ElfW(Sym)*>(extra);
    switch (ELF64_ST_TYPE(entry->st_info)) {
    case STT_FUNC:
    case STT_GNU_IFUNC:
        return std::string();
    case STT_OBJECT:
    case STT_COMMON:
    case STT_TLS:
        return "it names data (an exported variable)";
    default:
        return "it names a symbol of ELF type " + std::to_string(ELF64_ST_TYPE(entry->st_info));
    }
}

std::string ConfigPath() {
    std::string path(4096, '\0');
    // A failure gives the same empty path as having no configuration, so callers go on with the
    // built-in and shipped adapters.
    if (zelGetVRSINI(&path[0], static_cast<unsigned>(path.size())) != 0) return std::string();
    path.resize(std::strlen(path.c_str()));
    return path;
}

}  // namespace

AdapterRegistry& AdapterRegistry::Instance() {
    // Never destroyed: adapters may outlive static destruction at exit.
    static AdapterRegistry* registry = new AdapterRegistry();
    return *registry;
}

bool AdapterRegistry::IsBuiltinName(const std::string& name) { return FindBuiltin(name.c_str()) != nullptr; }

void AdapterRegistry::_EnsureConfig(bool force) {
    std::string path = ConfigPath();
    // Only the path is compared, not the file's content: an edit to the same file is seen only
    // with `force`, which Refresh passes.
    if (!force && read_ && path == config_.path) return;
    config_ = ReadPluginConfig(path, &AdapterRegistry::IsBuiltinName);
    // This must follow the reading, because the lines already in `config_` decide which shipped
    // plug-ins are left out.
    AddShippedPlugins(&config_, OwnLibraryDirectory());
    read_ = true;
}

unsigned short AdapterRegistry::TypeOf(const char* name) {
    if (!name) return ZEL_ADAPTER_TYPE_NONE;
    // Built-in names win and are matched without regard to case; they need no lock because the
    // table is constant.
    if (const BuiltinAdapter* b = FindBuiltin(name)) return b->type;
    std::lock_guard<std::mutex> hold(mutex_);
    _EnsureConfig(false);
    for (const PluginLine& line : config_.lines)
        if (strcasecmp(line.name.c_str(), name) == 0) return line.type;
    return ZEL_ADAPTER_TYPE_NONE;
}

int AdapterRegistry::_Load(const PluginLine& line, AdapterFunctions* functions, std::string* message) {
    // The name and type are not part of the key: two lines with the same path and entry point
    // share one set of functions, while two entry points of one library share only its handle.
    auto key = std::make_pair(line.libraryPath, line.entry);
    auto known = tables_.find(key);
    if (known != tables_.end()) {
        *functions = known->second;
        return 0;
    }
    const std::string who = line.where + " (" + line.name + ")";
    // This is a reference into the map, so assigning the handle below also stores it for later
    // calls; a new path starts as null.
    void*& library = libraries_[line.libraryPath];
    if (!library) library = zelLoadLibrary(line.libraryPath.c_str(), 0, 0, nullptr, nullptr);
    if (!library) {
        // Removes the null slot made above, so the map holds only loaded libraries. `library`
        // dangles from here on and must not be used before the return.
        libraries_.erase(line.libraryPath);
        std::string why = "not found";
        struct stat st;
        if (::stat(line.libraryPath.c_str(), &st) == 0) {
            // The file is there: ask the loader why it refuses it.
            dlerror();
            // This second attempt serves only to get the loader's message; a handle it yields is
            // closed at once and the load still counts as failed.
            if (void* h = dlopen(line.libraryPath.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
                dlclose(h);
            } else if (const char* text = dlerror()) {
                why = text;
            }
        }
        *message = who + ": the library '" + line.library + "' cannot be loaded: " + why;
        return ZEL_E_LOAD_LIBRARY;
    }
    // Failures from here on keep the library handle but store no functions, so a later request
    // reuses the library and tries the entry point again.
    void* symbol = zelGetProcAddress(library, line.entry.c_str());
    if (!symbol) {
        *message = who + ": the library '" + line.library + "' has no entry point '" + line.entry + "'";
        return ZEL_E_LOAD_LIBRARY;
    }
    // Only a function is called: a name that gives data (an exported
    // variable) would be jumped into.
    std::string notFunction = WhyNotAFunction(symbol);
    if (!notFunction.empty()) {
        *message = who + ": the entry point '" + line.entry + "' of the library '" + line.library +
                   "' is not a function: " + notFunction;
        return ZEL_E_LOAD_LIBRARY;
    }
    auto entry = reinterpret_cast<ZEL_PLUGIN_ENTRY>(symbol);
    // The caller holds `mutex_`, which is not recursive: an entry point that called back into a
    // locking method of this registry would deadlock.
    const ZEL_PLUGIN_TABLE* table = entry(ZEL_PLUGIN_INTERFACE_VERSION);
    if (!table) {
        *message = who + ": the entry point '" + line.entry + "' refused plug-in interface version " +
                   std::to_string(ZEL_PLUGIN_INTERFACE_VERSION);
        return ZEL_E_LOAD_LIBRARY;
    }
    std::string why;
    AdapterFunctions f;
    if (int rc = TakeTable(table, &f, &why)) {
        *message = who + ": the plug-in is refused: " + why;
        return rc;
    }
    // Stored only after every check has passed, so a cache hit at the top needs no checks of its
    // own.
    tables_[key] = f;
    *functions = f;
    return 0;
}

int AdapterRegistry::FunctionsOf(unsigned short type, AdapterFunctions* functions, std::string* message) {
    if (const BuiltinAdapter* b = FindBuiltin(type)) {
        std::string why;
        return TakeTable(b->table(), functions, &why);
    }
    std::lock_guard<std::mutex> hold(mutex_);
    _EnsureConfig(false);
    // `line` refers into `config_`, so the lock must be held until _Load returns; a re-read would
    // replace the vector under it.
    for (const PluginLine& line : config_.lines)
        if (line.type == type) return _Load(line, functions, message);
    *message = "no adapter has the type " + std::to_string(type);
    if (type == 0) *message += " (the card names no adapter: choose one with zelCardOverrideAdapter)";
    if (config_.path.empty()) {
        *message += "; no plug-in configuration is set (zelSetVRSINI)";
    } else {
        *message += " in the built-in adapters or the plug-in configuration " + config_.path;
        // The faults are added because a malformed line was left out of `lines` and may be the
        // very one meant to supply this type.
        for (const PluginFault& f : config_.faults) *message += "\n" + f.message;
    }
    return ZEL_E_INVALID_ARGUMENT;
}

std::string AdapterRegistry::KnownNames() {
    std::string names;
    for (const BuiltinAdapter& b : kBuiltins) names += std::string(names.empty() ? "" : ", ") + b.name;
    std::lock_guard<std::mutex> hold(mutex_);
    _EnsureConfig(false);
    // The separator needs no test for an empty string, since the built-in table has at least one
    // entry.
    for (const PluginLine& line : config_.lines) names += ", " + line.name;
    return names;
}

int AdapterRegistry::Refresh(std::string* message) {
    std::lock_guard<std::mutex> hold(mutex_);
    // The lines are read anew, but `tables_` and `libraries_` stay: a plug-in already loaded under
    // the same path and entry point is not loaded again.
    _EnsureConfig(true);
    int first = 0;
    message->clear();
    auto note = [&](int status, const std::string& text) {
        // Only the first status is kept while the texts add up: statuses 5 and then 7 return 5
        // with both messages. Configuration faults come before load failures.
        if (!first) first = status;
        if (!message->empty()) *message += "\n";
        *message += text;
    };
    for (const PluginFault& f : config_.faults) note(f.status, f.message);
    for (const PluginLine& line : config_.lines) {
        AdapterFunctions f;
        std::string why;
        if (int rc = _Load(line, &f, &why)) note(rc, why);
    }
    return first;
}

void AdapterRegistry::Remember(ZELOBJ* adapter, unsigned short type, const AdapterFunctions& functions) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Overwrites what an earlier adapter at the same address may have left.
    live_[adapter] = std::make_pair(type, functions);
}

// Finding and erasing happen under one lock, so when two threads forget the same adapter only one
// gets true.
bool AdapterRegistry::Forget(ZELOBJ* adapter, unsigned short* type, AdapterFunctions* functions) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = live_.find(adapter);
    if (it == live_.end()) return false;
    *type = it->second.first;
    *functions = it->second.second;
    live_.erase(it);
    return true;
}

bool AdapterRegistry::Lookup(ZELOBJ* adapter, unsigned short* type, AdapterFunctions* functions) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = live_.find(adapter);
    // The outputs are left untouched for an unknown adapter, so they may be read only after true.
    if (it == live_.end()) return false;
    *type = it->second.first;
    *functions = it->second.second;
    return true;
}

}  // namespace zelengine
