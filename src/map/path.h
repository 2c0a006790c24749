#ifndef ZEL_MAP_PATH_H
#define ZEL_MAP_PATH_H

// The directory and file parts of the joined paths in the engine records
// (audit, trace and backup paths: directory "/" file).

#include "util/zel_string.h"

// `dir` receives everything before the last "/" of `path`, `file` everything
// after it; without a "/", `dir` is empty and `file` the whole path.
void SplitDirectoryAndFile(CZelString<char>& dir, CZelString<char>& file, const char* path);

// Writes `dir` "/" `file` into the record field `field` of `size` bytes.
// When the joined text with its terminator does not fit, raises -9 with
// `function` and leaves the field unchanged.
void ZelJoinPath(char* field, unsigned size, const char* dir, const char* file, const char* function);

// The path rules of a joined-path field: reading the directory or the file
// part into `text`, or writing one part (the other is kept).
void ZelPathPartRead(const char* field, unsigned size, int directoryPart, CZelString<char>& text);
void ZelPathPartWrite(char* field, unsigned size, int directoryPart, const char* value, const char* function);

#endif
