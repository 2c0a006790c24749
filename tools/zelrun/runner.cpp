#include "runner.h"

#include "file_check.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "command_line.h"
#include "status.h"
#include "zel.h"

namespace {

// The handler changes this and the polling loop reads it; sig_atomic_t is the type a handler may
// portably write.
volatile sig_atomic_t g_interrupts = 0;

// The folders that may hold this process's temporary targets (the FILE
// adapter's ".<name>.zel-<pid>-XXXXXX" beside each output), and the part
// of their names that this process's id makes: set before the signal
// handlers are installed and only read by them.
struct TemporarySweep {
    std::vector<std::string> folders;
    std::string marker;  // ".zel-<pid>-"
};
const TemporarySweep* volatile g_sweep = nullptr;

// `name` is ".<target>" + marker + six characters.
bool IsOwnTemporary(const char* name, const std::string& marker) {
    if (name[0] != '.') return false;
    size_t length = 0;
    while (name[length]) ++length;
    const size_t m = marker.size();
    if (length < 1 + m + 6) return false;
    const char* at = name + length - 6 - m;
    for (size_t i = 0; i < m; ++i)
        if (at[i] != marker[i]) return false;
    return true;
}

// Removes this process's temporary targets with async-signal-safe calls
// only (open, getdents64, unlinkat, close): the run's thread may be writing
// them while the process ends.
void SweepTemporaries() {
    const TemporarySweep* sweep = g_sweep;
    if (!sweep) return;
    for (const std::string& folder : sweep->folders) {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        alignas(8) char buffer[4096];
        for (;;) {
            long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                // struct linux_dirent64: inode, offset, record length, type, name.
                unsigned short length;
                memcpy(&length, buffer + at + 16, sizeof length);
                const char* name = buffer + at + 19;
                if (IsOwnTemporary(name, sweep->marker)) unlinkat(fd, name, 0);
                at += length;
            }
        }
        close(fd);
    }
}

// The first SIGINT or SIGTERM asks the main thread to abort the run; the
// second ends the process at once, after removing its temporary targets.
void OnSignal(int) {
    if (g_interrupts++ > 0) {
        static const char kText[] = "\nzelrun: interrupted again, exiting\n";
        ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
        (void)ignored;
        SweepTemporaries();
        _exit(kExitInterrupt);
    }
}

// Where the output cards' FILE adapters keep their temporary files: beside
// each target, and beside the file a symbolic link at the target names.
TemporarySweep SweepOf(const ZelrunPropertyDoc& doc) {
    TemporarySweep sweep;
    sweep.marker = ".zel-" + std::to_string(getpid()) + "-";
    for (const ZelrunCardDoc& card : doc.cards) {
        if (card.input) continue;
        std::string path = ZelrunCommandLineValue(card.adapter.Value("CommandLine"), "path");
        if (path.empty()) continue;
        std::vector<std::string> folders = {ZelrunFolderOf(path)};
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            folders.push_back(ZelrunFolderOf(resolved));
            free(resolved);
        }
        for (std::string& folder : folders) {
            if (char* absolute = realpath(folder.c_str(), nullptr)) {
                folder = absolute;
                free(absolute);
            }
            bool known = false;
            for (const std::string& f : sweep.folders) known = known || f == folder;
            if (!known) sweep.folders.push_back(folder);
        }
    }
    return sweep;
}

// Holds the handlers for the length of a run and restores the earlier ones on every way out of the
// scope.
class SignalScope {
public:
    SignalScope() {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~SignalScope() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

private:
    struct sigaction oldInt_, oldTerm_;
};

std::string AuditData(ZELOBJ* map) {
    unsigned length = 0;
    if (zelMapGetAuditDataLen(map, &length) < 0 || length == 0) return std::string();
    // The caller provides the buffer, sized by the preceding length call; trailing NULs are
    // trimmed from the text below.
    std::vector<unsigned char> buffer(length);
    unsigned char* data = buffer.data();
    if (zelMapGetAuditData(map, &data) < 0) return std::string();
    std::string text(reinterpret_cast<const char*>(buffer.data()), length);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

namespace {

// Runs `call` on a thread of its own (with SIGINT and SIGTERM blocked, so
// that they reach this thread) and waits for it; a signal meanwhile aborts
// the map, which stops the adapter's wait. Answers the call's result.
template <class F>
int CallAbortable(ZELOBJ* map, F&& call) {
    std::mutex lock;  // guards done and result
    std::condition_variable finished;
    bool done = false;
    int result = 0;
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    std::thread worker([&] {
        int rc = call();
        std::lock_guard<std::mutex> guard(lock);
        result = rc;
        done = true;
        finished.notify_all();
    });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    bool aborted = false;
    std::unique_lock<std::mutex> guard(lock);
    while (!done) {
        finished.wait_for(guard, std::chrono::milliseconds(50));
        if (!done && g_interrupts > 0 && !aborted) {
            aborted = true;
            zelMapAbort(map);
        }
    }
    guard.unlock();
    worker.join();
    return result;
}

std::string ProviderMessage(ZELOBJ* adapter) {
    const char* text = nullptr;
    unsigned length = 0;
    if (zelPropertyGetText(adapter, ZEL_ADAPTER_PROP_PROVIDER_MSG, 0, &text, &length) != 0 || !text) return {};
    return std::string(text, length);
}

}  // namespace

int ZelrunListen(const ZelrunMap& map, const ZelrunRunOptions& base, bool quiet) {
    g_interrupts = 0;
    SignalScope signals;
    ZelrunRunOptions options = base;
    options.listening = true;
    const bool talk = !quiet && isatty(STDERR_FILENO);

    // The listening card: the first input card whose adapter listens.
    ZELOBJ* adapter = nullptr;
    int rc = ZEL_E_NOT_SUPPORTED;
    for (int n = 1; n <= map.inputCount() && rc == ZEL_E_NOT_SUPPORTED; ++n) {
        adapter = nullptr;
        int made = zelCardGetAdapterObject(map.card(true, n), &adapter);
        if (made != 0) throw ZelrunError(kExitRun, "input card " + std::to_string(n) + " has no adapter: " +
                                                       ZelrunLastError(made));
        rc = CallAbortable(map.handle(), [&] { return zelAdaptListen(adapter, nullptr); });
        if (rc == ZEL_E_NOT_SUPPORTED) zelGetLastError(nullptr, nullptr, nullptr);
    }
    if (rc == ZEL_E_NOT_SUPPORTED)
        throw ZelrunError(kExitUsage, "--listen: no input card of '" + map.file() +
                                          "' listens (its adapter cannot wait for messages)");
    unsigned long long runs = 0;
    for (;;) {
        if (g_interrupts > 0) break;
        if (rc < 0) {
            std::string detail = ProviderMessage(adapter);
            zelGetLastError(nullptr, nullptr, nullptr);
            throw ZelrunError(kExitRun, "--listen: waiting for messages failed: " +
                                            (detail.empty() ? std::string(zelErrorGetText(rc)) : detail));
        }
        if (rc == 0) {
            ZelrunRunOutcome outcome = ZelrunRunMap(map, options);
            if (outcome.runStatus < 0)
                throw ZelrunError(kExitRun, "cannot run '" + map.file() + "': " + outcome.runError);
            const ZelrunReport& report = outcome.report;
            if (report.result != 0) {
                // The run's messages went back to the queue; a map that fails
                // needs a look before it takes more.
                fprintf(stderr, "zelrun: %s: map failed with code %d: %s\n", map.file().c_str(), report.result,
                        report.message.c_str());
                return kExitRun;
            }
            ++runs;
            if (talk) fprintf(stderr, "zelrun: %s: run %llu: %s\n", map.file().c_str(), runs, report.message.c_str());
            if (outcome.stopRequested || g_interrupts > 0) break;
        }
        rc = CallAbortable(map.handle(), [&] { return zelAdaptListen(adapter, nullptr); });
    }
    if (talk) fprintf(stderr, "zelrun: %s: stopped after %llu runs\n", map.file().c_str(), runs);
    return kExitOk;
}

long long ZelrunInputBytes(const ZelrunPropertyDoc& doc) {
    long long total = 0;
    for (const ZelrunCardDoc& card : doc.cards) {
        if (!card.input) continue;
        const std::string commandLine = card.adapter.Value("CommandLine");
        std::string path = ZelrunCommandLineValue(commandLine, "path");
        // Data whose size is not the file's (compressed, converted, many
        // files, names added): no percentage can be told.
        if (!ZelrunCommandLineValue(commandLine, "charset").empty() ||
            !ZelrunCommandLineValue(commandLine, "name_column").empty() ||
            path.find_first_of("*?[") != std::string::npos)
            return 0;
        struct stat st;
        if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        unsigned char magic[4] = {0, 0, 0, 0};
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            size_t got = std::fread(magic, 1, sizeof magic, f);
            std::fclose(f);
            bool gzip = got >= 2 && magic[0] == 0x1f && magic[1] == 0x8b;
            bool zstd = got == 4 && magic[0] == 0x28 && magic[1] == 0xb5 && magic[2] == 0x2f && magic[3] == 0xfd;
            if ((gzip || zstd) && ZelrunCommandLineValue(commandLine, "compress") != "none") return 0;
        }
        total += st.st_size;
    }
    return total;
}

ZelrunRunOutcome ZelrunRunMap(const ZelrunMap& map, const ZelrunRunOptions& options) {
    ZelrunRunOutcome outcome;
    ZelrunProgress progress;
    progress.Attach(map.handle());

    // Guards `done` and `status` between the running thread and this one.
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    int status = 0;

    // A listening loop keeps the signals it was sent between runs.
    if (!options.listening) g_interrupts = 0;
    const TemporarySweep sweep = SweepOf(map.Properties());
    g_sweep = &sweep;
    struct ForgetSweep {
        ~ForgetSweep() { g_sweep = nullptr; }
    } forgetSweep;
    SignalScope signals;
    auto start = std::chrono::steady_clock::now();
    // The running thread starts with the signals blocked, so they always
    // reach this thread, which answers them.
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &previous);
    std::thread runner([&] {
        int rc = options.debugger ? options.debugger->Run(map.handle()) : zelMapRun(map.handle());
        std::string error = rc < 0 ? ZelrunLastError(rc) : std::string();
        std::lock_guard<std::mutex> guard(lock);
        status = rc;
        outcome.runError = error;
        done = true;
        finished.notify_all();
    });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    using Clock = std::chrono::steady_clock;
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    bool aborted = false;
    std::string drawn;
    auto lastDraw = Clock::now() - std::chrono::seconds(1);
    std::unique_lock<std::mutex> guard(lock);
    while (!done) {
        finished.wait_for(guard, std::chrono::milliseconds(50));
        if (done) break;
        guard.unlock();
        if (options.debugger) options.debugger->PromptIfStopped();
        if (g_interrupts > 0 && options.listening && !outcome.stopRequested) {
            // The run finishes (and acknowledges what it commits); the loop
            // then stops.
            outcome.stopRequested = true;
            if (!drawn.empty()) fputs("\r\x1b[K", stderr);
            drawn.clear();
            fputs("zelrun: stopping after the run in progress (again to exit at once)\n", stderr);
        }
        if (g_interrupts > 0 && !options.listening && !aborted) {
            aborted = outcome.interrupted = true;
            if (!drawn.empty()) fputs("\r\x1b[K", stderr);
            drawn.clear();
            fputs("zelrun: interrupted, aborting the run (Ctrl-C again to exit at once)\n", stderr);
            zelMapAbort(map.handle());
        }
        if (options.timeout > 0 && elapsed() >= options.timeout && !aborted) {
            aborted = outcome.timedOut = true;
            if (!drawn.empty()) fputs("\r\x1b[K", stderr);
            drawn.clear();
            fprintf(stderr, "zelrun: timed out after %g s, aborting the run\n", options.timeout);
            zelMapAbort(map.handle());
        }
        // A few refreshes a second at most.
        if (options.progress && !aborted && Clock::now() - lastDraw >= std::chrono::milliseconds(250)) {
            lastDraw = Clock::now();
            std::string line = ZelrunProgressLine(progress.counts(), elapsed(), options.totalInputBytes);
            if (line != drawn) {
                fprintf(stderr, "\r%s\x1b[K", line.c_str());
                fflush(stderr);
                drawn = line;
            }
        }
        guard.lock();
    }
    guard.unlock();
    runner.join();
    if (!drawn.empty()) fputs("\r\x1b[K", stderr);
    progress.Detach(map.handle());

    outcome.runStatus = status;
    ZelrunReport& r = outcome.report;
    r.map = map.file();
    r.seconds = elapsed();
    r.aborted = aborted;
    r.counts = progress.counts();
    zelPropertyGetInteger(map.handle(), ZEL_PROP_ERROR_CODE, 0, &r.result);
    const char* message = nullptr;
    if (zelPropertyGetText(map.handle(), ZEL_PROP_ERROR_MSG, 0, &message, nullptr) == 0 && message) r.message = message;
    outcome.auditDocument = AuditData(map.handle());
    return outcome;
}
