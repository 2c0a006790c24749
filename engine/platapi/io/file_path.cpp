/*
 * Splits at the last slash, so that earlier slashes stay in the directory and the file has none.
 */
#include "platapi/io/file_path.h"

namespace zelengine {

void SplitRunFilePath(const std::string& path, std::string& dir, std::string& file) {
    size_t slash = path.rfind('/');
    dir = slash == std::string::npos || slash == 0 ? "." : path.substr(0, slash);
    file = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace zelengine
