#include "runner.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "command_line.h"
#include "status.h"
#include "zel.h"

namespace {

volatile sig_atomic_t g_interrupts = 0;

// The first SIGINT or SIGTERM asks the main thread to abort the run; the
// second ends the process at once.
void OnSignal(int) {
    if (g_interrupts++ > 0) {
        static const char kText[] = "\nzelrun: interrupted again, exiting\n";
        ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
        (void)ignored;
        _exit(kExitInterrupt);
    }
}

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
    std::vector<unsigned char> buffer(length);
    unsigned char* data = buffer.data();
    if (zelMapGetAuditData(map, &data) < 0) return std::string();
    std::string text(reinterpret_cast<const char*>(buffer.data()), length);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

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

    g_interrupts = 0;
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
        if (g_interrupts > 0 && !aborted) {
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
