// Connect reaches the writer's function with both handles. No adapter class
// exists in this build, so an object carrying the adapter type code stands in
// for one: the connection only passes its handle on.
#include "adapter/user_connection.h"

#include <gtest/gtest.h>

#include "support/last_error.h"
#include "zel.h"

namespace {

struct {
    ZELOBJ* connection;
    ZELOBJ* adapter;
    int result;
} g_call;

int Connect(ZELOBJ* connection, ZELOBJ* adapter) {
    g_call.connection = connection;
    g_call.adapter = adapter;
    return g_call.result;
}

TEST(UserConnection, ConnectForwardsHandlesAndResults) {
    ZEL_CONNECTION_VTABLE table = {nullptr, Connect, nullptr};
    CZelUserConnection connection(&table);
    CZelObject adapter(ZEL_TYPE_ADAPTER);
    ZELOBJ* c = ZelToHandle(&connection);
    ZELOBJ* a = ZelToHandle(&adapter);

    const struct {
        int entry;
        int returned;
    } cases[] = {{0, ZEL_OK}, {2, ZEL_OK}, {ZEL_E_CONNECTION, ZEL_E_CONNECTION}};
    for (const auto& k : cases) {
        g_call = {nullptr, nullptr, k.entry};
        EXPECT_EQ(zelConnectionConnect(c, a), k.returned);
        EXPECT_EQ(g_call.connection, c);
        EXPECT_EQ(g_call.adapter, a);
        if (k.returned < 0) {
            EXPECT_EQ(ZelRaisedBy(k.returned), "CZelUserConnection::Connect");
        }
    }
    g_call.result = 4;
    EXPECT_EQ(connection.Connect(ZelAdapterOf(adapter)), 4);  // the class passes informational results on

    CZelObject card(ZEL_TYPE_CARD);
    EXPECT_EQ(zelConnectionConnect(c, ZelToHandle(&card)), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelConnectionConnect(a, a), ZEL_E_INVALID_OBJECT);
    EXPECT_EQ(zelConnectionDisconnect(c), ZEL_E_NOT_SUPPORTED);
}

TEST(UserConnection, PropertySet) {
    CZelUserConnection connection(nullptr);
    EXPECT_EQ(connection.FindProperty(ZEL_CONNECTION_PROP_POINTERS).GetType(), 0x8005);
    for (int id = ZEL_CONNECTION_PROP_OWN_401; id <= ZEL_CONNECTION_PROP_OWN_410; ++id)
        EXPECT_EQ(connection.FindProperty(id).GetType(), 1) << id;
    EXPECT_THROW(connection.FindProperty(ZEL_CONNECTION_FIRST_PROP + ZEL_CONNECTION_PROP_COUNT), CZelException);
    EXPECT_STREQ(connection.LookupPropertyName(ZEL_CONNECTION_PROP_POINTERS), "Property");
    EXPECT_EQ(connection.GetType(), ZEL_TYPE_CONNECTION);
}

}  // namespace
