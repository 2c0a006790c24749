#ifndef ZEL_UTIL_ZEL_SCOPE_H
#define ZEL_UTIL_ZEL_SCOPE_H

// The library's one set of scope helpers: whatever a scope takes is given
// back however the scope is left, a raised CZelException included.
//
//   std::unique_ptr<T>   an object made with new (the standard holder)
//   CZelMallocPtr<T>     a block from malloc, freed with free
//   CZelFilePtr          a FILE*, closed with fclose
//   CZelScratch<T, N>    room for a count of elements: N on the stack, the
//                        heap when more are asked for
//   CZelScopeExit        runs a callable at the end of the scope unless
//                        dismissed (undoing a step that did not complete)
//   CZelVaCopy           a copy of a va_list, ended with the scope
//
// The lock guard is CZelLockGuard (sys/lock.h).

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "frame/exception.h"

struct CZelFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using CZelMallocPtr = std::unique_ptr<T, CZelFree>;

struct CZelFileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
typedef std::unique_ptr<FILE, CZelFileClose> CZelFilePtr;

// Room for `count` plain elements: the N in the object itself, or a heap
// block for more. Raises -10 with `function` when the heap has no block.
template <class T, unsigned N>
class CZelScratch {
public:
    CZelScratch(unsigned count, const char* function, bool zeroFill = false) : _p(_local) {
        if (count > N) {
            if (count > SIZE_MAX / sizeof(T)) ZelRaise(ZEL_E_NO_MEMORY, function);
            _p = static_cast<T*>(zeroFill ? std::calloc(count, sizeof(T)) : std::malloc(sizeof(T) * count));
            if (!_p) ZelRaise(ZEL_E_NO_MEMORY, function);
        } else if (zeroFill) {
            std::memset(static_cast<void*>(_local), 0, sizeof _local);
        }
    }
    ~CZelScratch() {
        if (_p != _local) std::free(_p);
    }
    CZelScratch(const CZelScratch&) = delete;
    CZelScratch& operator=(const CZelScratch&) = delete;

    T* Get() const { return _p; }

private:
    T _local[N];
    T* _p;
};

template <class F>
class CZelScopeExit {
public:
    explicit CZelScopeExit(F f) : _f(std::move(f)), _active(true) {}
    ~CZelScopeExit() {
        if (_active) _f();
    }
    CZelScopeExit(const CZelScopeExit&) = delete;
    CZelScopeExit& operator=(const CZelScopeExit&) = delete;

    // The step completed: nothing to undo.
    void Dismiss() { _active = false; }

private:
    F _f;
    bool _active;
};

class CZelVaCopy {
public:
    explicit CZelVaCopy(va_list source) { va_copy(ap, source); }
    ~CZelVaCopy() { va_end(ap); }
    CZelVaCopy(const CZelVaCopy&) = delete;
    CZelVaCopy& operator=(const CZelVaCopy&) = delete;

    va_list ap;
};

#endif
