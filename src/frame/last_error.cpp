#include "frame/tls.h"

CZelTls<CZelException, const CZelException&>* g_pTlsException = nullptr;

void CZelTls_free(void* p) {
    if (p) delete static_cast<CZelTlsValueBase*>(p);
}

void ZelSetLastException(const CZelException& e) noexcept {
    if (!g_pTlsException) return;
    try {
        *g_pTlsException = e;
    } catch (...) {
        // A thread that cannot allocate its holder keeps no last error.
    }
}

void ZelSetLastException(int status, const char* function, ZEL_ERR_MSG* table, unsigned count) noexcept {
    ZelSetLastException(CZelException(status, function, table, count));
}
