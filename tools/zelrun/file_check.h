// What `--check` says about the files a map's FILE cards name: inputs that
// do not exist and output folders that are missing or cannot be made. These
// are warnings: the files may well be there by the time the map runs.
#ifndef ZELRUN_FILE_CHECK_H
#define ZELRUN_FILE_CHECK_H

#include <string>
#include <vector>

#include "property_doc.h"

// One line a problem, "input card Orders: 'orders.csv' does not exist".
std::vector<std::string> ZelrunCheckFiles(const ZelrunPropertyDoc& doc);

#endif
