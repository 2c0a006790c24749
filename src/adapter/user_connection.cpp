/*
 * Passes Connect and Disconnect on to the writer's function table, with this connection's handle
 * first, and raises negative results through Forward.
 */
#include "adapter/user_connection.h"

namespace {
// A writer's result: 0 or more passes, a negative status is raised.
int Forward(int result, const char* function) {
    if (result < 0) ZelRaise(result, function);
    return result;
}
}  // namespace

CZelUserConnection::~CZelUserConnection() {}

int CZelUserConnection::Connect(const CZelAdapter& adapter) {
    static const char* const self = "CZelUserConnection::Connect";
    // The constructor accepts a null table, so the table is tested before its entry is read.
    if (!_pTable || !_pTable->Connect) ZelRaise(ZEL_E_NOT_SUPPORTED, self);
    return Forward(_pTable->Connect(ZelToHandle(this), ZelAdapterHandle(adapter)), self);
}

int CZelUserConnection::Disconnect() {
    static const char* const self = "CZelUserConnection::Disconnect";
    if (!_pTable || !_pTable->Disconnect) ZelRaise(ZEL_E_NOT_SUPPORTED, self);
    return Forward(_pTable->Disconnect(ZelToHandle(this)), self);
}
