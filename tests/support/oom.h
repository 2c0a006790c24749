#ifndef ZEL_TESTS_SUPPORT_OOM_H
#define ZEL_TESTS_SUPPORT_OOM_H

// Running out of memory on purpose. A test program linked with
// tests/support/oom.cpp has its own malloc, calloc, realloc and operator
// new (over the real ones): while a ZelOom call runs, they count the calling
// thread's allocations and fail the n-th one (a null result, std::bad_alloc
// for operator new). Allocations outside ZelOom::Call, and of other threads,
// are never failed.
//
//     ZelOom oom;
//     for (long n = 1;; ++n) {
//         oom.FailNth(n);
//         int rc = oom.Call([&] { return zelSomething(...); });
//         ...
//         if (!oom.Failed()) break;  // the run met no failure: all tried
//     }

#include <utility>

// The hooks of oom.cpp.
void ZelOomArm(bool on);
void ZelOomFailNth(long n);
long ZelOomCount();
bool ZelOomFailed();

class ZelOom {
public:
    ZelOom() { ZelOomFailNth(0); }
    ~ZelOom() { ZelOomFailNth(0); }
    ZelOom(const ZelOom&) = delete;
    ZelOom& operator=(const ZelOom&) = delete;

    // Counts from 0 again; the n-th allocation inside Call fails (0: none).
    void FailNth(long n) { ZelOomFailNth(n); }
    // Runs `f` with its allocations counted.
    template <class F>
    auto Call(F&& f) {
        struct Arm {
            Arm() { ZelOomArm(true); }
            ~Arm() { ZelOomArm(false); }
        } arm;
        return std::forward<F>(f)();
    }
    // Whether the n-th allocation was reached (and failed) since FailNth.
    bool Failed() const { return ZelOomFailed(); }
    long Count() const { return ZelOomCount(); }
};

#endif
