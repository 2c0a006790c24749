// What `--check` says about the files a map's FILE cards name: inputs that
// do not exist and output folders that are missing or cannot be made. These
// are warnings: the files may well be there by the time the map runs.
#ifndef ZELRUN_FILE_CHECK_H
#define ZELRUN_FILE_CHECK_H

#include <string>
#include <vector>

#include "property_doc.h"

// The folder part of `path`: "." when it has none, "/" for a file at the root.
std::string ZelrunFolderOf(const std::string& path);

// One line a problem, "input card Orders: 'orders.csv' does not exist".
std::vector<std::string> ZelrunCheckFiles(const ZelrunPropertyDoc& doc);

#endif
