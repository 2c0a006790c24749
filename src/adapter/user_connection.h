#ifndef ZEL_ADAPTER_USER_CONNECTION_H
#define ZEL_ADAPTER_USER_CONNECTION_H

// A connection whose operations are the adapter writer's functions. The
// table is referred to, not copied: it must outlive the connection. The
// functions run on the calling thread without any lock of the library's.

#include "adapter/connection.h"

class CZelUserConnection : public CZelConnection {
public:
    explicit CZelUserConnection(ZEL_CONNECTION_VTABLE* table) : _pTable(table) {}
    ~CZelUserConnection() override;

    // Call the table's entry with this connection's handle first. A result of
    // 0 or more is returned; a negative one is raised with the operation's
    // own name. A missing table or entry raises -33.
    int Connect(const CZelAdapter& adapter) override;
    int Disconnect() override;

    ZEL_CONNECTION_VTABLE* GetTable() const { return _pTable; }

private:
    ZEL_CONNECTION_VTABLE* _pTable;
};

#endif
