#ifndef ZEL_TESTS_SUPPORT_FILES_H
#define ZEL_TESTS_SUPPORT_FILES_H

// The tests' one kit for files: scratch directories and whole-file reads and
// writes. Every test that needs a file makes it inside a ZelScratchDir.

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// A new empty directory under $TMPDIR (or /tmp, or `base` when given),
// removed with everything in it when the object goes (also after a test took
// its write permission).
class ZelScratchDir {
public:
    explicit ZelScratchDir(const char* base = nullptr) {
        if (!base) base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zeltest-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ZelScratchDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ZelScratchDir(const ZelScratchDir&) = delete;
    ZelScratchDir& operator=(const ZelScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside the directory.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // The names of the entries in the directory, sorted.
    std::vector<std::string> Files() const { return FilesIn(path_); }
    // The same of any folder.
    static std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

// The whole content of a file; empty when it cannot be read.
inline std::string ZelReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the file's content with `data`.
inline void ZelWriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

inline bool ZelFileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The file's size in bytes, -1 when it does not exist.
inline long ZelFileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

#endif
