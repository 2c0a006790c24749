#ifndef ZEL_TESTS_SUPPORT_LAST_ERROR_H
#define ZEL_TESTS_SUPPORT_LAST_ERROR_H

// The calling thread's last error as the tests compare it.

#include <string>

#include "zel.h"


struct ZelLastError {
    std::string text, function;
};

// Reads (and clears) the last error against `status`: a stale error of
// another status reads as "Not available".
inline ZelLastError ZelReadLastError(int status) {
    const char* text = nullptr;
    const char* function = nullptr;
    zelGetLastError(&text, &function, &status);
    return {text ? text : "(null)", function ? function : "(null)"};
}

// The function that raised `status`, or "Not available" when the last error
// holds another status.
inline std::string ZelRaisedBy(int status) { return ZelReadLastError(status).function; }

#ifdef ZEL_BUILDING_LIBRARY
#include "frame/exception.h"

// The status a class-level call raises, 0 when it returns normally.
template <class F>
int ZelStatusOf(F&& f) {
    try {
        f();
    } catch (const CZelException& e) {
        return e.GetRC();
    }
    return 0;
}
#endif

#endif
