#ifndef ZEL_TESTS_SUPPORT_BROKER_SERVER_H
#define ZEL_TESTS_SUPPORT_BROKER_SERVER_H

// A throwaway message broker for the tests: Debian's rabbitmq-server with its
// own node name, its data, logs and configuration in a scratch folder, on
// 127.0.0.1 and free ports (AMQP, distribution, and an epmd of its own on
// ERL_EPMD_PORT), started once per test program and stopped by process id
// (the server's and epmd's), never by name. No plug-in is enabled.
//
// The broker's user is `zel` with the password Password(); it reaches the
// adapter through ZEL_AMQP_PASSWORD, a passfile or password_env, never a
// command line.
//
// ZelBrokerClient is the tests' own client (the C library, used directly):
// declaring and purging queues, publishing, counting and draining. The
// header needs no test framework, so that benchmarks start brokers too.

#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/servers.h"

// Starts `argv` with `env` added to the environment, in a process group of
// its own, output to `log`: its process id, or -1. Everything the child
// needs is made before the fork, so that it calls only exec-safe functions.
inline pid_t ZelSpawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::string& log) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& add : env)
            replaced = replaced || entry.compare(0, add.find('=') + 1, add, 0, add.find('=') + 1) == 0;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp, args;
    for (std::string& e : environment) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int null = open("/dev/null", O_RDONLY);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    if (null >= 0) dup2(null, 0);
    execve(args[0], args.data(), envp.data());
    _exit(127);
}

// Stops the process `pid` (a child of this one) and its process group:
// `first`, then SIGKILL after `graceMs`. Reaps it.
inline void ZelStopProcess(pid_t pid, int first, int graceMs) {
    if (pid <= 0) return;
    kill(pid, first);
    for (int waited = 0; waited < graceMs; waited += 50) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL);  // what it left in its group
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

class ZelBrokerClient {
public:
    ZelBrokerClient(int port, const std::string& user, const std::string& password) {
        conn_ = amqp_new_connection();
        amqp_socket_t* socket = amqp_tcp_socket_new(conn_);
        timeval tv = {10, 0};
        if (!socket || amqp_socket_open_noblock(socket, "127.0.0.1", port, &tv) != AMQP_STATUS_OK) return;
        amqp_set_rpc_timeout(conn_, &tv);
        if (amqp_login(conn_, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, user.c_str(), password.c_str()).reply_type !=
            AMQP_RESPONSE_NORMAL)
            return;
        amqp_channel_open(conn_, 1);
        ok_ = amqp_get_rpc_reply(conn_).reply_type == AMQP_RESPONSE_NORMAL;
    }
    ~ZelBrokerClient() {
        if (ok_) {
            amqp_channel_close(conn_, 1, AMQP_REPLY_SUCCESS);
            amqp_connection_close(conn_, AMQP_REPLY_SUCCESS);
        }
        amqp_destroy_connection(conn_);
    }
    ZelBrokerClient(const ZelBrokerClient&) = delete;
    ZelBrokerClient& operator=(const ZelBrokerClient&) = delete;

    bool ok() const { return ok_; }

    // A durable queue, emptied.
    bool Queue(const std::string& name) {
        amqp_queue_declare(conn_, 1, amqp_cstring_bytes(name.c_str()), 0, 1, 0, 0, amqp_empty_table);
        if (!Reply()) return false;
        amqp_queue_purge(conn_, 1, amqp_cstring_bytes(name.c_str()));
        return Reply();
    }
    // A durable direct exchange, with `queue` bound to it by `key`.
    bool Exchange(const std::string& name, const std::string& queue, const std::string& key) {
        amqp_exchange_declare(conn_, 1, amqp_cstring_bytes(name.c_str()), amqp_cstring_bytes("direct"), 0, 1, 0, 0,
                              amqp_empty_table);
        if (!Reply()) return false;
        amqp_queue_bind(conn_, 1, amqp_cstring_bytes(queue.c_str()), amqp_cstring_bytes(name.c_str()),
                        amqp_cstring_bytes(key.c_str()), amqp_empty_table);
        return Reply();
    }
    // Publishes `body` to `queue` through the default exchange.
    bool Publish(const std::string& queue, const std::string& body) {
        amqp_basic_properties_t props;
        std::memset(&props, 0, sizeof props);
        props._flags = AMQP_BASIC_DELIVERY_MODE_FLAG;
        props.delivery_mode = 2;
        amqp_bytes_t data = {body.size(), const_cast<char*>(body.data())};
        return amqp_basic_publish(conn_, 1, amqp_cstring_bytes(""), amqp_cstring_bytes(queue.c_str()), 0, 0, &props,
                                  data) == AMQP_STATUS_OK;
    }
    // Ready messages of `queue`, -1 when it cannot be asked.
    long Count(const std::string& queue) {
        amqp_queue_declare_ok_t* ok =
            amqp_queue_declare(conn_, 1, amqp_cstring_bytes(queue.c_str()), 1, 0, 0, 0, amqp_empty_table);
        return Reply() && ok ? static_cast<long>(ok->message_count) : -1;
    }
    // Takes every ready message of `queue` (basic.get, acknowledged).
    std::vector<std::string> Drain(const std::string& queue) {
        std::vector<std::string> bodies;
        for (;;) {
            amqp_rpc_reply_t r = amqp_basic_get(conn_, 1, amqp_cstring_bytes(queue.c_str()), 1);
            if (r.reply_type != AMQP_RESPONSE_NORMAL || r.reply.id != AMQP_BASIC_GET_OK_METHOD) break;
            amqp_message_t message;
            if (amqp_read_message(conn_, 1, &message, 0).reply_type != AMQP_RESPONSE_NORMAL) break;
            bodies.emplace_back(static_cast<const char*>(message.body.bytes), message.body.len);
            amqp_destroy_message(&message);
            amqp_maybe_release_buffers(conn_);
        }
        return bodies;
    }

private:
    bool Reply() { return amqp_get_rpc_reply(conn_).reply_type == AMQP_RESPONSE_NORMAL; }

    amqp_connection_state_t conn_ = nullptr;
    bool ok_ = false;
};

class ZelBrokerServer {
public:
    static constexpr const char* kServer = "/usr/lib/rabbitmq/bin/rabbitmq-server";
    static constexpr const char* kEpmd = "/usr/bin/epmd";

    ZelBrokerServer() = default;
    ~ZelBrokerServer() { Stop(); }
    ZelBrokerServer(const ZelBrokerServer&) = delete;
    ZelBrokerServer& operator=(const ZelBrokerServer&) = delete;

    static std::string User() { return "zel"; }
    static std::string Password() { return "amqp-test-Secret-3"; }

    // Starts epmd and the broker and waits until a client can log in. False
    // with `why` when it cannot run here (the reason to skip) or failed to
    // start (`failed` set).
    bool Start(std::string* why, bool* failed) {
        *failed = false;
        if (access(kServer, X_OK) != 0 || access(kEpmd, X_OK) != 0) {
            *why = "the message broker is not installed (no " + std::string(kServer) +
                   " and epmd; Debian package rabbitmq-server)";
            return false;
        }
        dir_ = std::make_unique<ZelScratchDir>();
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (TryStart()) return true;
            Stop();
        }
        *why = "the broker did not start: " + ZelReadFile(*dir_ / "server.log") + ZelReadFile(*dir_ / "epmd.log");
        *failed = true;
        return false;
    }

    void Stop() {
        ZelStopProcess(serverPid_, SIGTERM, 30000);
        serverPid_ = -1;
        ZelStopProcess(epmdPid_, SIGTERM, 5000);
        epmdPid_ = -1;
    }

    int Port() const { return port_; }
    std::string Url() const { return "amqp://" + User() + "@127.0.0.1:" + std::to_string(port_) + "/"; }
    const std::string& Dir() const { return dir_->path(); }
    std::unique_ptr<ZelBrokerClient> Client() const {
        return std::make_unique<ZelBrokerClient>(port_, User(), Password());
    }

private:
    bool TryStart() {
        port_ = ZelFreePort();
        const int dist = ZelFreePort(), epmd = ZelFreePort();
        const std::string d = dir_->path();
        static int s_node = 0;
        const std::string node = "zeltest" + std::to_string(getpid()) + "n" + std::to_string(++s_node) + "@localhost";
        ZelWriteFile(d + "/rabbitmq.conf", "listeners.tcp.default = 127.0.0.1:" + std::to_string(port_) +
                                               "\ndefault_user = " + User() + "\ndefault_pass = " + Password() +
                                               "\nloopback_users = none\n");
        ZelWriteFile(d + "/enabled_plugins", "[].\n");
        const std::string epmdPort = "ERL_EPMD_PORT=" + std::to_string(epmd);
        epmdPid_ = ZelSpawn({kEpmd, "-port", std::to_string(epmd), "-address", "127.0.0.1"}, {epmdPort},
                            d + "/epmd.log");
        if (epmdPid_ < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        env_ = {"HOME=" + d,
                epmdPort,
                "ERL_EPMD_ADDRESS=127.0.0.1",
                "RABBITMQ_NODENAME=" + node,
                "RABBITMQ_NODE_IP_ADDRESS=127.0.0.1",
                "RABBITMQ_NODE_PORT=" + std::to_string(port_),
                "RABBITMQ_DIST_PORT=" + std::to_string(dist),
                "RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS=-kernel inet_dist_use_interface {127,0,0,1}",
                "RABBITMQ_MNESIA_BASE=" + d + "/mnesia",
                "RABBITMQ_LOG_BASE=" + d + "/log",
                "RABBITMQ_CONFIG_FILE=" + d + "/rabbitmq.conf",
                "RABBITMQ_ENABLED_PLUGINS_FILE=" + d + "/enabled_plugins",
                "RABBITMQ_PID_FILE=" + d + "/server.pid"};
        serverPid_ = ZelSpawn({kServer}, env_, d + "/server.log");
        if (serverPid_ < 0) return false;
        for (int i = 0; i < 1200; ++i) {  // up to 60 s
            if (waitpid(serverPid_, nullptr, WNOHANG) == serverPid_) {
                serverPid_ = -1;
                return false;
            }
            if (ZelBrokerClient(port_, User(), Password()).ok()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::unique_ptr<ZelScratchDir> dir_;
    std::vector<std::string> env_;  // the server's environment, kept while it runs
    int port_ = 0;
    pid_t serverPid_ = -1;
    pid_t epmdPid_ = -1;
};

#endif
