/*
 * Turns a failed check or a caught exception into the calling thread's last error and a returned
 * status.
 */
#include "frame/frame.h"
#include <new>

int CZelCall::Fail(int status) const noexcept {
    ZelSetLastException(CZelException(status, _function));
    return status;
}

int ZelStoreCurrentException(const char* function) noexcept {
    try {
        // Rethrows the exception being handled so the handlers below can sort it by type.
        throw;
    } catch (const CZelException& e) {
        ZelSetLastException(e);
        return e.GetRC();
    } catch (const std::bad_alloc&) {
        ZelSetLastException(CZelException(ZEL_E_NO_MEMORY, function));
        return ZEL_E_NO_MEMORY;
    } catch (...) {
        ZelSetLastException(CZelException(ZEL_E_EXCEPTION, function));
        return ZEL_E_EXCEPTION;
    }
}
