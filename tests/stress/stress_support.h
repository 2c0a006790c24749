#ifndef ZEL_TESTS_STRESS_STRESS_SUPPORT_H
#define ZEL_TESTS_STRESS_STRESS_SUPPORT_H

// What the stress, soak and limit tests share: the full-size switch, a
// watchdog that fails a test instead of letting it hang, and the figures of
// the process from /proc/self.

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace stress {

// ZEL_STRESS_FULL=1 runs every test at its full size (minutes, gigabytes);
// the default sizes keep the folder's run short, also under the sanitizers.
inline bool Full() {
    const char* v = std::getenv("ZEL_STRESS_FULL");
    return v && *v && std::string(v) != "0";
}

inline bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Ends the process with a message when it is not disarmed in time: a
// deadlock fails the test with the place it hung in, rather than hanging.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what) : what_(std::move(what)) {
        thread_ = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                std::fprintf(stderr, "watchdog: %s did not finish within %lld s (deadlock?)\n", what_.c_str(),
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::abort();
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);  // guards done_
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Open file descriptors of the process.
inline int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
        --n;  // the one opendir holds
    }
    return n;
}

// A "Name:   value kB" line of /proc/self/status, as a number (-1 when absent).
inline long StatusValue(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    std::string prefix = std::string(name) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

inline long Threads() { return StatusValue("Threads"); }
inline long ResidentKiB() { return StatusValue("VmRSS"); }
inline long PeakResidentKiB() { return StatusValue("VmHWM"); }

// Seconds since `start`.
inline double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace stress

#endif
