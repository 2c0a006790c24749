// The allocation functions of a test program that runs out of memory on
// purpose (see oom.h). They forward to the next definitions in the process
// (the C library's, or a sanitizer's), found with dlsym; what dlsym itself
// allocates before that is known comes from a small static block.
#include "support/oom.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

typedef void* (*MallocFn)(size_t);
typedef void* (*CallocFn)(size_t, size_t);
typedef void* (*ReallocFn)(void*, size_t);
typedef void (*FreeFn)(void*);

MallocFn s_malloc = nullptr;
CallocFn s_calloc = nullptr;
ReallocFn s_realloc = nullptr;
FreeFn s_free = nullptr;
bool s_bResolving = false;

alignas(std::max_align_t) char s_boot[16384];
size_t s_nBootUsed = 0;

bool InBoot(const void* p) {
    return static_cast<const char*>(p) >= s_boot && static_cast<const char*>(p) < s_boot + sizeof s_boot;
}

void* BootAlloc(size_t n) {
    n = (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    if (n > sizeof s_boot - s_nBootUsed) return nullptr;
    void* p = s_boot + s_nBootUsed;
    s_nBootUsed += n;
    return p;
}

// The first allocation of the process comes before any thread is started.
void Resolve() {
    s_bResolving = true;
    s_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    s_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    s_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    s_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    s_bResolving = false;
}

// Per thread: counting while armed, and the allocation to fail.
__thread int t_armed = 0;
__thread long t_count = 0;
__thread long t_target = 0;
__thread int t_failed = 0;

bool FailThis() {
    if (!t_armed) return false;
    if (++t_count != t_target) return false;
    t_failed = 1;
    errno = ENOMEM;
    return true;
}

}  // namespace

void ZelOomArm(bool on) { t_armed = on ? 1 : 0; }
void ZelOomFailNth(long n) {
    t_count = 0;
    t_target = n;
    t_failed = 0;
}
long ZelOomCount() { return t_count; }
bool ZelOomFailed() { return t_failed != 0; }

extern "C" void* malloc(size_t n) {
    if (!s_malloc) {
        if (s_bResolving) return BootAlloc(n);
        Resolve();
    }
    if (FailThis()) return nullptr;
    return s_malloc(n);
}

extern "C" void* calloc(size_t count, size_t size) {
    if (!s_calloc) {
        if (s_bResolving) {
            if (size && count > static_cast<size_t>(-1) / size) return nullptr;
            void* p = BootAlloc(count * size);
            if (p) memset(p, 0, count * size);
            return p;
        }
        Resolve();
    }
    if (FailThis()) return nullptr;
    return s_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t n) {
    if (!s_realloc) Resolve();
    if (p && InBoot(p)) {
        // Moved out of the static block (the old size is not known: as
        // much as the block holds after it, at most n).
        void* q = malloc(n);
        if (q) {
            size_t room = static_cast<size_t>(s_boot + sizeof s_boot - static_cast<char*>(p));
            memcpy(q, p, n < room ? n : room);
        }
        return q;
    }
    if (FailThis()) return nullptr;
    return s_realloc(p, n);
}

extern "C" void free(void* p) {
    if (!p || InBoot(p)) return;
    if (!s_free) Resolve();
    s_free(p);
}

void* operator new(size_t n) {
    void* p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) {
    void* p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
