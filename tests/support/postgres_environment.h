#ifndef ZEL_TESTS_SUPPORT_POSTGRES_ENVIRONMENT_H
#define ZEL_TESTS_SUPPORT_POSTGRES_ENVIRONMENT_H

// A GoogleTest environment that starts one PostgreSQL server
// (postgres_server.h) for a whole test program, so that the server starts
// once per suite run rather than once per test.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/postgres_server.h"

// The test program's one server, started before the first test and stopped
// after the last.
class ZelPostgresEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        auto server = std::make_unique<ZelPostgresServer>();
        bool failed = false;
        if (server->Start(&Reason(), &failed)) {
            Instance() = std::move(server);
        } else if (failed) {
            // A server that is installed but will not start is a failure,
            // not a reason to skip.
            Failed() = true;
        }
    }
    void TearDown() override { Instance().reset(); }

    // The server; null when it cannot run here (Reason() says why, and
    // Failed() tells a server that is installed but would not start, which
    // is a failure rather than a reason to skip).
    static ZelPostgresServer* Server() { return Instance().get(); }
    static std::string& Reason() {
        static std::string reason;
        return reason;
    }
    static bool& Failed() {
        static bool failed = false;
        return failed;
    }

private:
    static std::unique_ptr<ZelPostgresServer>& Instance() {
        static std::unique_ptr<ZelPostgresServer> server;
        return server;
    }
};

#endif
