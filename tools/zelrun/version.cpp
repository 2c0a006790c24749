/*
 * Builds the report from what the running process finds: the path the dynamic linker gives for
 * zelInitAPI leads to the folder searched for engine libraries, and a briefly started engine
 * supplies the adapter names.
 */
#include "version.h"

#include <dlfcn.h>
#include <unistd.h>

#include "file_check.h"
#include "settings.h"
#include "zel.h"

std::string ZelrunVersionText() {
    std::string text = std::string("zelrun ") + ZELRUN_VERSION + "\n";
    Dl_info info{};
    std::string folder;
    if (dladdr(reinterpret_cast<void*>(&zelInitAPI), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        text += std::string("libzel ") + ZELRUN_VERSION + " (" + path + ")\n";
        folder = ZelrunFolderOf(path);
    }
    std::string engine;
    for (const char* lib : {"platapi", "orvrmgr", "orvadpt", "coreapi"}) {
        // With no folder known, each library counts as missing rather than being looked for in the
        // root directory.
        bool there = !folder.empty() && access((folder + "/lib" + lib + ".so").c_str(), R_OK) == 0;
        engine += std::string(engine.empty() ? "" : ", ") + lib + (there ? "" : " (missing)");
    }
    text += "engine libraries beside libzel: " + engine + "\n";
    std::string adapters;
    // zelTermAPI pairs only with a successful start.
    if (zelInitAPI(0) >= 0) {
        adapters = ZelrunAdapterNames();
        zelTermAPI();
    }
    text += "adapters: " + (adapters.empty() ? std::string("(the engine did not start)") : adapters);
    return text;
}
