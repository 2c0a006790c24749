#ifndef ZEL_TESTS_SUPPORT_SERVERS_H
#define ZEL_TESTS_SUPPORT_SERVERS_H

// What the tests' own servers share: a free port on the loopback address,
// and a GoogleTest environment that starts one server for a whole test
// program (once per suite run rather than once per test) and stops it after
// the last test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

// A free TCP port on 127.0.0.1 (free when asked; a server that loses the
// race fails to start and is started again on another).
inline int ZelFreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

// The test program's one `Server` (with `bool Start(std::string* reason,
// bool* failed)`), started before the first test. Server() is null when it
// cannot run here: Reason() says why, and Failed() tells a server that is
// installed but would not start, which is a failure rather than a skip.
template <class Server>
class ZelServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        auto server = std::make_unique<Server>();
        bool failed = false;
        if (server->Start(&Reason(), &failed)) Instance() = std::move(server);
        else if (failed) Failed() = true;
    }
    void TearDown() override { Instance().reset(); }

    static Server* Running() { return Instance().get(); }
    static std::string& Reason() {
        static std::string reason;
        return reason;
    }
    static bool& Failed() {
        static bool failed = false;
        return failed;
    }

private:
    static std::unique_ptr<Server>& Instance() {
        static std::unique_ptr<Server> server;
        return server;
    }
};

#endif
