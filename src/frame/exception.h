#ifndef ZEL_FRAME_EXCEPTION_H
#define ZEL_FRAME_EXCEPTION_H

#include "zel/zel_base.h"

// The one exception type inside the library: a status, its text (chosen once,
// never copied) and the name of the raising function (a string constant).
class CZelException {
public:
    CZelException(int status, const char* function);
    CZelException(int status, const char* function, const ZEL_ERR_MSG* table, unsigned count);

    int GetRC() const { return _status; }
    const char* GetText() const { return _text; }
    const char* GetFunc() const { return _function; }

private:
    int _status;
    const char* _text;
    const char* _function;
};

// The text of `status`: the built-in table first, then the caller's table,
// else "Unknown error code".
const char* ZelLookupStatusText(int status, const ZEL_ERR_MSG* table, unsigned count);

// Throws CZelException(status, function).
[[noreturn]] void ZelRaise(int status, const char* function);

// Copies `e` into the calling thread's last error; never throws.
void ZelSetLastException(const CZelException& e) noexcept;
void ZelSetLastException(int status, const char* function, ZEL_ERR_MSG* table, unsigned count) noexcept;

#endif
