// The plug-in configuration: the [Adapters] section of the INI file whose
// path zelGetVRSINI holds. One key a plug-in adapter, Adapter1 to
// Adapter256 (gaps allowed):
//
//   [Adapters]
//   Adapter1 = SQLITE, 100, libzelsqlite.so
//   Adapter2 = SEQUENCE, 101, /opt/zel/libsequence.so, sequencePluginEntry
//
// Fields, separated by commas: the adapter name maps use (a letter, then
// letters, digits, '_' and '-', at most 32), its type number (100 to 65534;
// 1 to 99 belong to the built-in adapters), the library and, optionally, the
// entry point (zelPluginEntry when left out).
//
// The plug-ins shipped with libzel (ZEL_SHIPPED_PLUGINS of zel_plugin.h)
// need no line: each whose library stands in this library's folder is
// listed after the configuration's lines, unless a line gives its name or
// its type number (the configuration overrides).
#ifndef ZEL_ENGINE_ORVRMGR_PLUGIN_CONFIG_H
#define ZEL_ENGINE_ORVRMGR_PLUGIN_CONFIG_H

#include <string>
#include <vector>

namespace zelengine {

constexpr const char* kPluginSection = "Adapters";
constexpr const char* kPluginKeyPrefix = "Adapter";
constexpr int kMaxPluginLines = 256;
constexpr unsigned kFirstPluginType = 100;
constexpr unsigned kLastPluginType = 65534;
constexpr size_t kMaxAdapterName = 32;

struct PluginLine {
    std::string where;    // "<file>: [Adapters] Adapter3", for messages
    std::string name;     // as written
    unsigned short type = 0;
    std::string library;  // as written
    std::string libraryPath;  // what is loaded (resolved against the file's or this library's folder)
    std::string entry;
    bool shipped = false;  // found beside libzel, not written in the configuration
};

struct PluginFault {
    int status;
    std::string message;  // names the file and the line
};

struct PluginConfig {
    std::string path;  // the file read; empty when no configuration is set
    std::vector<PluginLine> lines;
    std::vector<PluginFault> faults;
};

// True for a name a built-in adapter has (any case).
using BuiltinNameTest = bool (*)(const std::string& name);

// Reads `path` (empty: no configuration, no plug-ins). Malformed lines are
// left out and reported as faults; well-formed ones are kept.
PluginConfig ReadPluginConfig(const std::string& path, BuiltinNameTest isBuiltin);

// Adds the shipped plug-ins that stand in `directory` (with a final '/') and
// that no line of `config` overrides.
void AddShippedPlugins(PluginConfig* config, const std::string& directory);

// The folder of liborvrmgr itself (with a final '/'), empty when unknown.
const std::string& OwnLibraryDirectory();

}  // namespace zelengine

#endif
