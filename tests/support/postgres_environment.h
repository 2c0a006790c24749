#ifndef ZEL_TESTS_SUPPORT_POSTGRES_ENVIRONMENT_H
#define ZEL_TESTS_SUPPORT_POSTGRES_ENVIRONMENT_H

// A GoogleTest environment that starts one PostgreSQL server
// (postgres_server.h) for a whole test program, so that the server starts
// once per suite run rather than once per test.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/postgres_server.h"
#include "support/servers.h"

// The test program's one server, started before the first test and stopped
// after the last.
class ZelPostgresEnvironment : public ZelServerEnvironment<ZelPostgresServer> {
public:
    static ZelPostgresServer* Server() { return Running(); }
};

#endif
