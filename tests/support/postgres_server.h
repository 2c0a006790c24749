#ifndef ZEL_TESTS_SUPPORT_POSTGRES_SERVER_H
#define ZEL_TESTS_SUPPORT_POSTGRES_SERVER_H

// A throwaway PostgreSQL server for the tests: a new cluster (initdb) in a
// scratch folder, started with pg_ctl on 127.0.0.1 and a free port, with
// its socket in the same folder, and stopped by its process id (the first
// line of postmaster.pid), never by name. As root the server runs as the
// `postgres` user (initdb refuses root), which gets the folder.
//
// One server serves a whole test program: register ZelPostgresEnvironment
// (postgres_environment.h) with GoogleTest and ask
// ZelPostgresEnvironment::Server() in each test (null, with the true reason,
// when the server cannot run here).
//
// The cluster's superuser is `zel` with the password Password(); the
// password reaches libpq through PGPASSWORD or a passfile, never a command
// line.

#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/servers.h"

class ZelPostgresServer {
public:
    ZelPostgresServer() = default;
    ~ZelPostgresServer() { Stop(); }
    ZelPostgresServer(const ZelPostgresServer&) = delete;
    ZelPostgresServer& operator=(const ZelPostgresServer&) = delete;

    // The folder of the newest installed server's programs, empty when none.
    static std::string BinDir() {
        glob_t found;
        std::string dir;
        if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
            std::vector<std::string> paths(found.gl_pathv, found.gl_pathv + found.gl_pathc);
            // The highest major version (numerically: 9 < 15).
            std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
                return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);
            });
            dir = paths.back().substr(0, paths.back().size() - std::string("/initdb").size());
        }
        globfree(&found);
        return dir;
    }

    // Makes and starts the cluster. False with `why` when it cannot run here
    // (the reason to skip) or failed to start (`failed` set).
    bool Start(std::string* why, bool* failed) {
        *failed = false;
        bin_ = BinDir();
        if (bin_.empty() || access((bin_ + "/pg_ctl").c_str(), X_OK) != 0) {
            *why = "the PostgreSQL server is not installed (no /usr/lib/postgresql/*/bin/initdb and pg_ctl; "
                   "Debian package postgresql)";
            return false;
        }
        if (geteuid() == 0) {
            passwd* pw = getpwnam("postgres");
            if (!pw) {
                *why = "running as root, and there is no postgres user to run the server as";
                return false;
            }
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
            asUser_ = true;
        }
        // Under /tmp, which the postgres user can reach whatever TMPDIR is.
        dir_ = std::make_unique<ZelScratchDir>(asUser_ ? "/tmp" : nullptr);
        if (asUser_ && chown(dir_->path().c_str(), uid_, gid_) != 0) {
            *why = "cannot give the scratch folder to the postgres user";
            *failed = true;
            return false;
        }
        ZelWriteFile(*dir_ / "pw", Password() + "\n");
        Own(*dir_ / "pw");
        const std::string initdb = Command(bin_ + "/initdb") + " -D " + Q(*dir_ / "data") +
                                   " -U zel --pwfile=" + Q(*dir_ / "pw") +
                                   " -A scram-sha-256 -E UTF8 --no-locale --no-sync > " + Q(*dir_ / "initdb.log") +
                                   " 2>&1";
        if (std::system(initdb.c_str()) != 0) {
            *why = "initdb failed: " + ZelReadFile(*dir_ / "initdb.log");
            *failed = true;
            return false;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = ZelFreePort();
            const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " +
                                        dir_->path() + " -c fsync=off -c synchronous_commit=off -c max_connections=40";
            const std::string start = Command(bin_ + "/pg_ctl") + " -D " + Q(*dir_ / "data") + " -l " +
                                      Q(*dir_ / "server.log") + " -w -t 60 -o " + Q(options) + " start > " +
                                      Q(*dir_ / "pg_ctl.log") + " 2>&1";
            if (std::system(start.c_str()) == 0) {
                pid_ = std::atoi(ZelReadFile(*dir_ / "data/postmaster.pid").c_str());
                if (pid_ > 0) return true;
            }
        }
        *why = "the server did not start: " + ZelReadFile(*dir_ / "pg_ctl.log") + ZelReadFile(*dir_ / "server.log");
        *failed = true;
        return false;
    }

    // Stops the server by its process id: a fast shutdown, then harder
    // signals if it lingers.
    void Stop() {
        if (pid_ <= 0) return;
        const int signals[] = {SIGINT, SIGQUIT, SIGKILL};
        for (int sig : signals) {
            if (kill(pid_, sig) != 0 && errno == ESRCH) break;
            bool gone = false;
            for (int i = 0; i < 300 && !gone; ++i) {
                gone = !Alive(pid_);
                if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (gone) break;
        }
        pid_ = -1;
    }

    int Port() const { return port_; }
    int Pid() const { return pid_; }
    static std::string Password() { return "pg-test-Secret-7"; }
    const std::string& Dir() const { return dir_->path(); }

    // libpq keywords of database `db` on the server, without the password.
    std::string ConnInfo(const std::string& db = "postgres") const {
        return "host=127.0.0.1 port=" + std::to_string(port_) + " user=zel dbname=" + db;
    }

    // Runs `sql` with psql (stopping at the first error): 0 or psql's exit
    // status, with the rows as psql -At writes them ("a|b" lines) in *out.
    int Psql(const std::string& sql, std::string* out = nullptr, const std::string& db = "postgres") const {
        static int count = 0;
        const std::string file = *dir_ / ("psql" + std::to_string(++count));
        ZelWriteFile(file + ".sql", sql);
        const std::string command = "PGPASSWORD=" + Q(Password()) + " " + Q(bin_ + "/psql") +
                                    " -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(port_) +
                                    " -U zel -d " + Q(db) + " -f " + Q(file + ".sql") + " > " + Q(file + ".out") +
                                    " 2>&1";
        int rc = std::system(command.c_str());
        if (out) *out = ZelReadFile(file + ".out");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // The rows of `sql`, or the error text, for EXPECT_EQ.
    std::string Rows(const std::string& sql, const std::string& db = "postgres") const {
        std::string out;
        Psql(sql, &out, db);
        return out;
    }

    std::string Program(const std::string& name) const { return bin_ + "/" + name; }

private:
    static std::string Q(const std::string& s) {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    std::string Command(const std::string& program) const {
        return asUser_ ? "runuser -u postgres -- " + Q(program) : Q(program);
    }
    void Own(const std::string& path) const {
        if (asUser_ && chown(path.c_str(), uid_, gid_) != 0) {
            // initdb then fails to read it, which Start reports.
        }
    }
    // Alive and not a zombie that nobody reaps.
    static bool Alive(int pid) {
        if (kill(pid, 0) != 0) return false;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        size_t paren = text.rfind(')');
        return !(paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z');
    }

    std::string bin_;
    std::unique_ptr<ZelScratchDir> dir_;
    bool asUser_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int port_ = 0;
    int pid_ = -1;
};

#endif
