/*
 * Gives stream tests a scratch directory that lives as long as its object, plus free helpers that
 * measure, read and write whole files. File() turns a bare name into a path those helpers accept.
 */
#ifndef ZEL_TESTS_STREAM_TEST_UTIL_H
#define ZEL_TESTS_STREAM_TEST_UTIL_H

// A private directory for spill files, emptied and removed at the end.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class StreamTempDir {
public:
    StreamTempDir() {
        // mkdtemp overwrites the X's in place, so this must be a writable array.
        char name[] = "/tmp/zelstreamtestXXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~StreamTempDir() {
        // Listing and deleting entries need owner permissions, so they are restored before Files()
        // runs.
        chmod(path.c_str(), 0700);
        for (const std::string& f : Files()) std::remove((path + "/" + f).c_str());
        rmdir(path.c_str());
    }
    StreamTempDir(const StreamTempDir&) = delete;
    StreamTempDir& operator=(const StreamTempDir&) = delete;

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            closedir(d);
        }
        return names;
    }
    std::string File(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

// Gives -1 when stat fails, so a missing file differs from an empty one (0).
inline long FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A file that cannot be opened also reads as an empty string.
inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& text) {
    // The destructor flushes and closes the file before the function returns.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

#endif
