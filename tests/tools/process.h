#ifndef ZEL_TESTS_TOOLS_PROCESS_H
#define ZEL_TESTS_TOOLS_PROCESS_H

// Running a program as a user would: with pipes for its output, or on a
// pseudo-terminal that the test types into and reads from.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

struct ZelProgramResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

inline int ZelExitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

inline std::vector<char*> ZelArgv(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Runs `args` (args[0] the program's path) in `cwd` (when not empty) with
// standard input from /dev/null, or from a pipe that carries `input` (at
// most a pipe's buffer, 64 KiB) when one is given, and collects both outputs.
inline ZelProgramResult ZelRunProgram(const std::vector<std::string>& args, const std::string& cwd = "",
                                      const std::string* input = nullptr) {
    int out[2], err[2], in[2] = {-1, -1};
    if (pipe(out) || pipe(err) || (input && pipe(in))) throw std::runtime_error("pipe failed");
    std::vector<char*> argv = ZelArgv(args);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (input) {
            dup2(in[0], 0);
            close(in[1]);
        } else {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (input) {
        close(in[0]);
        if (write(in[1], input->data(), input->size()) != static_cast<ssize_t>(input->size()))
            throw std::runtime_error("write to the pipe failed");
        close(in[1]);
    }
    ZelProgramResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = ZelExitStatus(status);
    return result;
}

// A program on a pseudo-terminal of 120 columns: what it writes to its
// terminal is read back as the user would see it arrive.
class ZelPtyProgram {
public:
    ZelPtyProgram(const std::vector<std::string>& args, const std::string& cwd = "") {
        std::vector<char*> argv = ZelArgv(args);
        winsize size = {};
        size.ws_row = 30;
        size.ws_col = 120;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
        if (pid_ == 0) {
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~ZelPtyProgram() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (master_ >= 0) close(master_);
    }
    ZelPtyProgram(const ZelPtyProgram&) = delete;
    ZelPtyProgram& operator=(const ZelPtyProgram&) = delete;

    // Reads until `text` has appeared in the output (`times` times) or
    // `seconds` pass.
    bool ReadUntil(const std::string& text, double seconds, size_t times = 1) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        auto count = [&] {
            size_t n = 0;
            for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + text.size())) ++n;
            return n;
        };
        while (count() < times) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
        }
        return true;
    }
    // Types `keys` as the user would (a "\x03" is Ctrl-C).
    void Type(const std::string& keys) {
        if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            throw std::runtime_error("write to the terminal failed");
    }
    // Reads everything up to the end and returns the exit status.
    int Wait() {
        while (ReadSome(10000)) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = ZelExitStatus(status);
        return status_;
    }
    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }

private:
    bool ReadSome(int milliseconds) {
        pollfd fd = {master_, POLLIN, 0};
        if (poll(&fd, 1, milliseconds) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;  // EIO once the program has closed the terminal
        output_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = -1;
    std::string output_;
};

#endif
