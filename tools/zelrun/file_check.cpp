/*
 * Asks the file system, before a map runs, whether the files its FILE cards name can be used, and
 * changes nothing there. An input has to exist or match a wildcard. An output needs a writable
 * folder or, with mkdirs=yes, a folder further up where the missing ones can be made. Cards of
 * other adapters are passed over, and each problem found becomes one line of the result.
 */
#include "file_check.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_line.h"

namespace {

constexpr int kFileAdapterType = 1;

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return true;
    // A wildcard of the FILE adapter: some file matches it.
    if (path.find_first_of("*?[") == std::string::npos) return false;
    // A file whose own name holds "*" has already passed at the stat above; glob returns non-zero
    // when nothing matches.
    glob_t found;
    bool any = glob(path.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

bool Yes(const std::string& value) { return value == "yes" || value == "true" || value == "1"; }

}  // namespace

std::string ZelrunFolderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> ZelrunCheckFiles(const ZelrunPropertyDoc& doc) {
    std::vector<std::string> problems;
    for (const ZelrunCardDoc& card : doc.cards) {
        const ZelrunProperty* type = card.adapter.Find("Type");
        if (!type || type->value != std::to_string(kFileAdapterType)) continue;
        std::string commandLine = card.adapter.Value("CommandLine");
        std::string path = ZelrunCommandLineValue(commandLine, "path");
        if (path.empty() || path == "-") continue;
        std::string who = (card.input ? "input card " : "output card ") +
                          (card.name().empty() ? card.position() : card.name()) + ": ";
        if (card.input) {
            if (!Exists(path)) problems.push_back(who + "'" + path + "' does not exist");
            continue;
        }
        std::string folder = ZelrunFolderOf(path);
        if (IsFolder(folder)) {
            // Adding a file to a folder takes both write and search permission on it.
            if (access(folder.c_str(), W_OK | X_OK) != 0)
                problems.push_back(who + "the folder '" + folder + "' is not writable");
            continue;
        }
        if (!Yes(ZelrunCommandLineValue(commandLine, "mkdirs"))) {
            problems.push_back(who + "the folder '" + folder + "' does not exist (mkdirs=yes creates it)");
            continue;
        }
        // mkdirs=yes: the nearest folder that exists must let it be made.
        std::string above = folder;
        // Climbs one level at a time: for "out/2024/may" with only "out" there, it goes to
        // "out/2024" and stops at "out". Each step shortens the path, so "." or "/" ends it at the
        // latest.
        while (!IsFolder(above) && above != "." && above != "/") {
            // Something that exists but is no folder blocks the way; stopping here lets the
            // message below name it.
            if (Exists(above)) break;
            above = ZelrunFolderOf(above);
        }
        if (!IsFolder(above))
            problems.push_back(who + "the folder '" + folder + "' cannot be made: '" + above + "' is not a folder");
        else if (access(above.c_str(), W_OK | X_OK) != 0)
            problems.push_back(who + "the folder '" + folder + "' cannot be made in '" + above + "'");
    }
    return problems;
}
