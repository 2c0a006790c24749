/*
 * Splits and joins "directory/file" paths held in fixed-size record fields. Changing one part
 * splits the old path into separate strings, then joins the new part with the kept one over the
 * same field.
 */
#include "map/path.h"

#include <cstring>

void SplitDirectoryAndFile(CZelString<char>& dir, CZelString<char>& file, const char* path) {
    if (!path) path = "";
    const char* slash = strrchr(path, '/');
    if (!slash) {
        Copy(dir, "");
        Copy(file, path);
        return;
    }
    // "/tmp/a.log" gives "/tmp" and "a.log"; the slash goes to neither part.
    Copy(dir, path, static_cast<unsigned>(slash - path));
    Copy(file, slash + 1);
}

void ZelJoinPath(char* field, unsigned size, const char* dir, const char* file, const char* function) {
    size_t d = strlen(dir), f = strlen(file);
    // Counts the slash and the terminator: "log" and "x.txt" need 3 + 1 + 5 + 1 = 10 bytes.
    if (d + 1 + f + 1 > size) ZelRaise(ZEL_E_INVALID_ARGUMENT, function);
    // The parts may come from the field itself: move them into place first.
    memmove(field + d + 1, file, f + 1);
    memmove(field, dir, d);
    field[d] = '/';
}

void ZelPathPartRead(const char* field, unsigned size, int directoryPart, CZelString<char>& text) {
    CZelString<char> dir, file;
    CZelString<char> path(field, _zelnlen(field, size), 1);
    SplitDirectoryAndFile(dir, file, path.GetPtr());
    Copy(text, directoryPart ? dir : file);
}

void ZelPathPartWrite(char* field, unsigned size, int directoryPart, const char* value, const char* function) {
    CZelString<char> dir, file;
    CZelString<char> path(field, _zelnlen(field, size), 1);
    SplitDirectoryAndFile(dir, file, path.GetPtr());
    if (!value) value = "";
    if (directoryPart)
        ZelJoinPath(field, size, value, file.GetPtr(), function);
    else
        ZelJoinPath(field, size, dir.GetPtr(), value, function);
}
