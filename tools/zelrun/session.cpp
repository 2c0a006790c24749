/*
 * Wraps the library's session and map handles in objects that release them, and turns negative
 * status codes into ZelrunError. A ZelrunApi is created first and must outlive the maps loaded
 * under it. ZelrunMap then loads the file, hands out card handles and reads the property document
 * that the settings code works from.
 */
#include "session.h"

#include <cstdlib>
#include <vector>

#include "status.h"
#include "zel.h"

std::string ZelrunLastError(int status) {
    const char* text = nullptr;
    zelGetLastError(&text, nullptr, &status);
    // The text is copied into the returned string, so it does not depend on later library calls.
    return text ? text : zelErrorGetText(status);
}

ZelrunApi::ZelrunApi(const std::string& config) {
    if (!config.empty()) {
        // Set before zelInitAPI, so that the engine starts with this configuration.
        int rc = zelSetVRSINI(config.c_str());
        if (rc < 0) throw ZelrunError(kExitUsage, "cannot use the configuration '" + config + "': " + ZelrunLastError(rc));
    }
    int rc = zelInitAPI(0);
    // A throwing constructor skips the destructor, so zelTermAPI is not called for a start that
    // failed.
    if (rc < 0) throw ZelrunError(kExitFailure, "cannot start the engine: " + ZelrunLastError(rc));
}

ZelrunApi::~ZelrunApi() { zelTermAPI(); }

namespace {

// The diagnostics name the map by its resolved path; show it as the user
// wrote it, as compilers do.
std::string AsGiven(const std::string& text, const std::string& file) {
    // realpath allocates the result, hence the free below. If the path cannot be resolved, the
    // text is returned as it came.
    char* resolved = realpath(file.c_str(), nullptr);
    if (!resolved) return text;
    std::string full = std::string(resolved) + ":";
    free(resolved);
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only a prefix is replaced: with the file given as m/a, "/home/m/a:3:5: text" becomes
        // "m/a:3:5: text".
        if (line.rfind(full, 0) == 0) line = file + ":" + line.substr(full.size());
        out += (out.empty() ? "" : "\n") + line;
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

std::string LoadDiagnostic(const std::string& file) {
    std::vector<char> buffer(1024);
    unsigned length = static_cast<unsigned>(buffer.size());
    int rc = zelMapGetLoadDiagnostic(buffer.data(), &length);
    // On this result the call is repeated once, with the buffer grown to the length it stored.
    if (rc == 3) {
        buffer.resize(length);
        rc = zelMapGetLoadDiagnostic(buffer.data(), &length);
    }
    if (rc != 0) return std::string();
    std::string text(buffer.data());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return AsGiven(text, file);
}

}  // namespace

ZelrunMap::ZelrunMap(const std::string& file) : file_(file) {
    int rc = zelMapLoadFile(&map_, file.c_str());
    if (rc < 0) {
        // Taken before LoadDiagnostic, which makes further library calls that could replace the
        // last error.
        std::string why = ZelrunLastError(rc);
        throw ZelrunError(kExitLoad, "cannot load map '" + file + "': " + why, LoadDiagnostic(file));
    }
    zelMapGetInputCardCount(map_, &inputs_);
    zelMapGetOutputCardCount(map_, &outputs_);
}

ZelrunMap::~ZelrunMap() { zelMapUnload(map_); }

// Inputs and outputs are numbered separately, so the direction is needed along with the number.
// The handle belongs to the map and is not released here.
ZELOBJ* ZelrunMap::card(bool input, int number) const {
    ZELOBJ* card = nullptr;
    int rc = input ? zelMapGetInputCardObject(map_, number, &card) : zelMapGetOutputCardObject(map_, number, &card);
    if (rc < 0)
        throw ZelrunError(kExitFailure, std::string("cannot reach ") + (input ? "input" : "output") + " card " +
                                            std::to_string(number) + ": " + ZelrunLastError(rc));
    return card;
}

std::string ZelrunMap::PropertiesXml() const {
    std::vector<char> buffer(16384);
    for (;;) {
        unsigned size = static_cast<unsigned>(buffer.size());
        int rc = zelPropertyGetAllPropertiesXML(map_, buffer.data(), &size, 1);
        if (rc == 0) return std::string(buffer.data());
        // Retries only when the size asked for exceeds the buffer, so each round grows it and any
        // other failure leaves the loop by the throw.
        if (rc == ZEL_E_INVALID_ARGUMENT && size > buffer.size()) {
            buffer.resize(size);
            continue;
        }
        throw ZelrunError(kExitFailure, "cannot read the map's settings: " + ZelrunLastError(rc));
    }
}

ZelrunPropertyDoc ZelrunMap::Properties() const { return ZelrunParsePropertyDoc(PropertiesXml()); }
