// Connections made and driven through the exported interface.
#include "zel.h"

#include <gtest/gtest.h>

#include "support/last_error.h"

namespace {

// Drives connections through the exported functions, with a callback table that records what
// reaches it. The callbacks share one global record, which the fixture resets before it creates
// each test's connection. A test sets the result the disconnect callback should give, makes the
// call, and compares the returned status and the name stored with the last error.
struct Seen {
    ZELOBJ* connection = nullptr;
    int calls = 0;
    int result = 0;
} g_seen;

int Disconnect(ZELOBJ* connection) {
    g_seen.connection = connection;
    ++g_seen.calls;
    return g_seen.result;
}
int Connect(ZELOBJ*, ZELOBJ*) {
    ++g_seen.calls;
    return 0;
}

class Connections : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen = Seen();
        ASSERT_EQ(zelConnectionCreate(&conn, &table), ZEL_OK);
        ASSERT_NE(conn, nullptr);
    }
    void TearDown() override { EXPECT_EQ(zelObjectDestroy(conn), ZEL_OK); }

    ZEL_CONNECTION_VTABLE table = {nullptr, Connect, Disconnect};
    ZELOBJ* conn = nullptr;
};

TEST_F(Connections, CreateChecksItsOutParameter) {
    int type = 0;
    EXPECT_EQ(zelObjectGetType(conn, &type), ZEL_OK);
    EXPECT_EQ(type, ZEL_TYPE_CONNECTION);
    // A refused creation, made while the fixture's own connection exists and stays usable for the
    // teardown.
    EXPECT_EQ(zelConnectionCreate(nullptr, &table), ZEL_E_NULL_ARGUMENT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_ARGUMENT), "zelConnectionCreate");
}

TEST_F(Connections, ConnectAcceptsOnlyAnAdapter) {
    EXPECT_EQ(zelConnectionConnect(conn, nullptr), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_OBJECT), "zelConnectionConnect");
    // The connection is a valid object but no adapter, so the status differs from the one for
    // null.
    EXPECT_EQ(zelConnectionConnect(conn, conn), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_INVALID_OBJECT), "zelConnectionConnect");
    EXPECT_EQ(zelConnectionConnect(nullptr, conn), ZEL_E_NULL_OBJECT);
    // The checks come before the callback: none of the refused calls reached it.
    EXPECT_EQ(g_seen.calls, 0);
}

TEST_F(Connections, DisconnectForwardsTheWritersResult) {
    const struct {
        int entry;
        // Results of zero or more come back as ZEL_OK, so 3 is lost on the way; negative ones pass
        // unchanged.
        int returned;
    } cases[] = {{0, ZEL_OK}, {3, ZEL_OK}, {ZEL_E_CONNECTION, ZEL_E_CONNECTION}, {-1000, -1000}};
    for (const auto& c : cases) {
        // Plants a known error, so that the check below can tell whether the call replaced it.
        zelSetLastError(ZEL_E_FAILED, "before", nullptr, 0);
        g_seen.result = c.entry;
        EXPECT_EQ(zelConnectionDisconnect(conn), c.returned) << c.entry;
        EXPECT_EQ(g_seen.connection, conn);
        if (c.returned < 0) {
            EXPECT_EQ(ZelRaisedBy(c.returned), "CZelUserConnection::Disconnect");
        } else {
            EXPECT_EQ(ZelRaisedBy(ZEL_E_FAILED), "before");  // a success leaves the last error alone
        }
    }
    EXPECT_EQ(zelConnectionDisconnect(nullptr), ZEL_E_NULL_OBJECT);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NULL_OBJECT), "zelConnectionDisconnect");
}

TEST_F(Connections, EmptyEntriesAreRefused) {
    ZEL_CONNECTION_VTABLE empty = {nullptr, nullptr, nullptr};
    ZELOBJ* bare = nullptr;
    ASSERT_EQ(zelConnectionCreate(&bare, &empty), ZEL_OK);
    EXPECT_EQ(zelConnectionDisconnect(bare), ZEL_E_NOT_SUPPORTED);
    EXPECT_EQ(ZelRaisedBy(ZEL_E_NOT_SUPPORTED), "CZelUserConnection::Disconnect");
    EXPECT_EQ(zelObjectDestroy(bare), ZEL_OK);
    // A connection without a table can be created as well, and refuses the call just as one with
    // empty entries does.
    ASSERT_EQ(zelConnectionCreate(&bare, nullptr), ZEL_OK);
    EXPECT_EQ(zelConnectionDisconnect(bare), ZEL_E_NOT_SUPPORTED);
    EXPECT_EQ(zelObjectDestroy(bare), ZEL_OK);
}

}  // namespace
