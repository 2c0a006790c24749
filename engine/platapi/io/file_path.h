// Where the files a run writes beside its cards go (trace, audit, backups).
#ifndef ZEL_ENGINE_PLATAPI_FILE_PATH_H
#define ZEL_ENGINE_PLATAPI_FILE_PATH_H

#include <string>

namespace zelengine {

// Splits a run file's path ("directory/file", as the map's directory and
// file properties join it) into `dir` and `file`. An empty directory part
// ("run.trc" or "/run.trc", the directory property unset) is the current
// directory, never the root: a file goes to the root only when the
// directory property says "/" (the path "//run.trc").
void SplitRunFilePath(const std::string& path, std::string& dir, std::string& file);

}  // namespace zelengine

#endif
