/*
 * Turns the numbered adapter lines of an INI file into a list of checked plug-in descriptions, and
 * adds the shipped plug-ins found in a given folder. Reading collects faults instead of stopping:
 * a bad line is reported and left out while the others are kept. Each accepted line has passed the
 * checks on name, type number, library and entry point, and clashes with no earlier accepted line.
 * AddShippedPlugins must run on a configuration that already holds its file lines, because those
 * override shipped entries by name or type. No library is loaded here; only paths are worked out.
 */
#include "orvrmgr/plugin_config.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zel/zel_base.h"
#include "zel/zel_ini.h"
#include "zel/zel_plugin.h"
#include "zel/zel_util.h"

namespace zelengine {

namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Yields one field more than there are commas, keeping empty ones, so an empty string gives one
// empty field. "X, 200," becomes "X", "200" and "", which lets the reader report a missing library
// instead of a wrong field count.
std::vector<std::string> SplitCommas(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t comma = s.find(',', start);
        out.push_back(Trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Plain ASCII ranges, so the process locale cannot change which names are valid.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > kMaxAdapterName || !IsLetter(name[0])) return false;
    for (char c : name)
        if (!IsLetter(c) && !IsDigit(c) && c != '_' && c != '-') return false;
    return true;
}

bool ValidSymbol(const std::string& name) {
    if (name.empty() || !(IsLetter(name[0]) || name[0] == '_')) return false;
    for (char c : name)
        if (!IsLetter(c) && !IsDigit(c) && c != '_') return false;
    return true;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The result keeps its final slash, so callers can append a file name directly: "/etc/a.ini" gives
// "/etc/" and "a.ini" gives "./".
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Where the library of a line is loaded from: an absolute path as it is; a
// relative path with a '/' against the configuration's folder; a bare name
// from this library's folder when it is there, else through the loader's
// usual search.
std::string ResolveLibrary(const std::string& library, const std::string& configPath) {
    if (library[0] == '/') return library;
    if (library.find('/') != std::string::npos) return DirectoryOf(configPath) + library;
    const std::string& own = OwnLibraryDirectory();
    if (!own.empty()) {
        // The first existing candidate wins: "foo" is tried as "foo", "foo.so" and then
        // "libfoo.so".
        for (const std::string& candidate : {library, library + ".so", "lib" + library + ".so"})
            if (FileExists(own + candidate)) return own + candidate;
    }
    return library;
}

// Frees whichever of the two objects was made, on every return path, including when the second
// creation fails.
struct IniHolder {
    ZELINI* ini = nullptr;
    ZELSTR* text = nullptr;
    ~IniHolder() {
        if (text) zelStrDestroy(text);
        if (ini) zelIniDestroy(ini);
    }
};

}  // namespace

const std::string& OwnLibraryDirectory() {
    // Worked out once, on first use. The address of this function makes dladdr report the library
    // that holds this code. A file name without a slash gives an empty result, because DirectoryOf
    // would otherwise turn it into "./" and the search would depend on the current folder.
    static const std::string dir = [] {
        Dl_info info;
        if (dladdr(reinterpret_cast<void*>(&OwnLibraryDirectory), &info) && info.dli_fname &&
            std::strchr(info.dli_fname, '/'))
            return DirectoryOf(info.dli_fname);
        return std::string();
    }();
    return dir;
}

void AddShippedPlugins(PluginConfig* config, const std::string& directory) {
    struct Shipped {
        const char* name;
        unsigned short type;
        const char* library;
    };
#define ZEL_SHIPPED_ROW(name, type, library) {name, type, library},
    static const Shipped kShipped[] = {ZEL_SHIPPED_PLUGINS(ZEL_SHIPPED_ROW)};
#undef ZEL_SHIPPED_ROW
    if (directory.empty()) return;
    // Fixed before the loop, so shipped entries are compared with the lines already in the
    // configuration and not with those appended below.
    const size_t written = config->lines.size();
    for (const Shipped& p : kShipped) {
        bool overridden = false;
        // One match is enough: a configured line with the same type but another name also keeps
        // the shipped plug-in out, so a type number is not given twice.
        for (size_t i = 0; i < written; ++i)
            overridden = overridden || SameIgnoringCase(config->lines[i].name, p.name) || config->lines[i].type == p.type;
        if (overridden || !FileExists(directory + p.library)) continue;
        PluginLine line;
        line.where = directory + p.library + ": shipped with libzel";
        line.name = p.name;
        line.type = p.type;
        line.library = p.library;
        line.libraryPath = directory + p.library;
        line.entry = ZEL_PLUGIN_DEFAULT_ENTRY;
        line.shipped = true;
        config->lines.push_back(std::move(line));
    }
}

PluginConfig ReadPluginConfig(const std::string& path, BuiltinNameTest isBuiltin) {
    PluginConfig config;
    config.path = path;
    // An empty path means no configuration, which is not a fault; the result simply has no lines.
    if (path.empty()) return config;
    auto fault = [&](int status, const std::string& message) { config.faults.push_back({status, message}); };

    // Only a regular file is read (a FIFO would block the reader).
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        fault(ZEL_E_FILE_OPEN, path + ": cannot read the adapter configuration: " + std::strerror(errno));
        return config;
    }
    if (!S_ISREG(st.st_mode)) {
        fault(ZEL_E_FILE_OPEN, path + ": the adapter configuration is not a regular file");
        return config;
    }
    IniHolder h;
    if (zelIniCreate(&h.ini) != 0 || zelStrCreate(&h.text) != 0) {
        fault(ZEL_E_NO_MEMORY, path + ": out of memory while reading the adapter configuration");
        return config;
    }
    if (!zelIniLoad(h.ini, path.c_str())) {
        fault(ZEL_E_FILE_OPEN, path + ": cannot read the adapter configuration: " + std::strerror(errno));
        return config;
    }
    const std::string section = std::string("[") + kPluginSection + "]";
    // Every number up to the limit is tried, so a gap in the numbering does not hide the lines
    // after it.
    for (int n = 1; n <= kMaxPluginLines; ++n) {
        const std::string key = kPluginKeyPrefix + std::to_string(n);
        // A key that is missing reads as the default, which no line can hold.
        const char* missing = "\n";
        const char* got = zelIniGetText(h.ini, kPluginSection, key.c_str(), missing, h.text);
        if (!got) continue;
        std::string value = got;
        // Compares contents, not pointers, so it holds whether the default comes back as the same
        // pointer or as a copy.
        if (value == missing) continue;
        PluginLine line;
        line.where = path + ": " + section + " " + key;
        // Holds line and value by reference, so line.where must be set before the first call. The
        // message quotes the value as read, before splitting.
        auto bad = [&](const std::string& why) {
            fault(ZEL_E_INVALID_ARGUMENT, line.where + " = '" + value + "': " + why);
        };
        std::vector<std::string> fields = SplitCommas(value);
        if (fields.size() < 3 || fields.size() > 4) {
            bad("expected NAME, TYPE, LIBRARY[, ENTRY POINT]");
            continue;
        }
        line.name = fields[0];
        if (!ValidName(line.name)) {
            bad("the adapter name must start with a letter and hold at most " + std::to_string(kMaxAdapterName) +
                " letters, digits, '_' and '-'");
            continue;
        }
        if (isBuiltin && isBuiltin(line.name)) {
            bad("'" + line.name + "' is the name of a built-in adapter");
            continue;
        }
        const std::string& typeText = fields[1];
        // Five digits at most keep strtoul far from overflow, and the range is checked before the
        // cast to unsigned short. Without that check "65637" would wrap to 101.
        bool digits = !typeText.empty() && typeText.size() <= 5;
        for (char c : typeText) digits = digits && IsDigit(c);
        unsigned long type = digits ? std::strtoul(typeText.c_str(), nullptr, 10) : 0;
        if (!digits || type < kFirstPluginType || type > kLastPluginType) {
            bad("the type number must be a whole number from " + std::to_string(kFirstPluginType) + " to " +
                std::to_string(kLastPluginType));
            continue;
        }
        line.type = static_cast<unsigned short>(type);
        line.library = fields[2];
        if (line.library.empty()) {
            bad("the library is missing");
            continue;
        }
        // The default applies only when the fourth field is absent. A trailing comma gives an
        // empty fourth field, which ValidSymbol rejects.
        line.entry = fields.size() == 4 ? fields[3] : std::string(ZEL_PLUGIN_DEFAULT_ENTRY);
        if (!ValidSymbol(line.entry)) {
            bad("the entry point '" + line.entry + "' is not a C function name");
            continue;
        }
        // Only accepted lines are compared, so the first valid line keeps its name and type, and a
        // rejected line reserves neither.
        bool clash = false;
        for (const PluginLine& earlier : config.lines) {
            if (SameIgnoringCase(earlier.name, line.name)) {
                bad("the adapter name '" + line.name + "' is already given by " + earlier.where);
                clash = true;
                break;
            }
            if (earlier.type == line.type) {
                bad("the type number " + typeText + " is already given to " + earlier.name + " by " + earlier.where);
                clash = true;
                break;
            }
        }
        if (clash) continue;
        // Done after the checks, since ResolveLibrary looks at the first character of a name that
        // must not be empty. Whether the file exists is not reported as a fault here.
        line.libraryPath = ResolveLibrary(line.library, path);
        config.lines.push_back(std::move(line));
    }
    return config;
}

}  // namespace zelengine
