#include "stream/stream_page_bytes.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "sys/lock.h"

namespace {
size_t SystemPageSize() {
    static const size_t size = [] {
        long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<size_t>(n) : size_t(4096);
    }();
    return size;
}
}  // namespace

namespace {

// The pool of freed mapped blocks (see the header). Blocks of one capacity
// form a stack, so that the block freed last, the likeliest to be still in
// place, is taken first. Everything is constant-initialised: streams made
// and destroyed by other initialisers and finalisers find a working pool
// (or, after the library's own finaliser, a closed one).
class CZelPagePool {
public:
    constexpr CZelPagePool() {}
    ~CZelPagePool() {
        CZelLockGuard<CZelMutex> guard(_lock);
        _bClosed = true;
        _ReleaseLocked(0);
    }
    CZelPagePool(const CZelPagePool&) = delete;
    CZelPagePool& operator=(const CZelPagePool&) = delete;

    void* Take(size_t capacity) noexcept {
        CZelLockGuard<CZelMutex> guard(_lock);
        for (Class& c : _classes) {
            if (c.count == 0 || c.capacity != capacity) continue;
            unsigned e = c.head;
            c.head = _entries[e - 1].next;
            --c.count;
            _entries[e - 1].next = _nFreeEntry;
            _nFreeEntry = e;
            _nBytes -= capacity;
            return _entries[e - 1].data;
        }
        return nullptr;
    }

    // True when the pool took the block (lazily freed); false: the block is
    // still the caller's.
    bool Keep(void* data, size_t capacity) noexcept {
        if (!_Fits(capacity)) return false;
        // Before the block can be seen in the pool: once there, another
        // thread may take it and write to it, and advice given then would
        // throw those bytes away.
        if (madvise(data, capacity, MADV_FREE) != 0) return false;
        CZelLockGuard<CZelMutex> guard(_lock);
        if (_bClosed || _nBytes + capacity > _Bound()) return false;
        Class* cls = nullptr;
        for (Class& c : _classes) {
            if (c.count && c.capacity == capacity) {
                cls = &c;
                break;
            }
            if (!cls && c.count == 0) cls = &c;
        }
        if (!cls) return false;
        unsigned e = _nFreeEntry;
        if (e) {
            _nFreeEntry = _entries[e - 1].next;
        } else if (_nUsedEntries < kEntries) {
            e = ++_nUsedEntries;
        } else {
            return false;
        }
        if (cls->count == 0) cls->capacity = capacity;
        _entries[e - 1] = Entry{data, cls->head};
        cls->head = e;
        ++cls->count;
        _nBytes += capacity;
        return true;
    }

    size_t Bytes() noexcept {
        CZelLockGuard<CZelMutex> guard(_lock);
        return _nBytes;
    }
    size_t Bound() noexcept {
        CZelLockGuard<CZelMutex> guard(_lock);
        return _Bound();
    }
    void Release() noexcept {
        CZelLockGuard<CZelMutex> guard(_lock);
        _ReleaseLocked(0);
    }
    size_t SetBound(size_t bound) noexcept {
        CZelLockGuard<CZelMutex> guard(_lock);
        size_t before = _Bound();
        _nBound = bound;
        _ReleaseLocked(bound);
        return before;
    }

private:
    // Blocks are at least kZelMappedBlock bytes, so this many entries hold
    // the largest bound.
    static constexpr size_t kMaxBound = sizeof(void*) >= 8 ? size_t(512) << 20 : size_t(64) << 20;
    static constexpr unsigned kEntries = static_cast<unsigned>(kMaxBound / kZelMappedBlock);
    static constexpr unsigned kClasses = 32;  // distinct capacities waiting at once
    struct Entry {
        void* data;
        unsigned next;  // the next entry of its stack or of the free list (index + 1; 0: none)
    };
    struct Class {
        size_t capacity;
        unsigned head;   // top of the stack (index + 1)
        unsigned count;  // 0: the class is free for another capacity
    };

    bool _Fits(size_t capacity) noexcept {
        CZelLockGuard<CZelMutex> guard(_lock);
        return !_bClosed && _nBytes + capacity <= _Bound();
    }
    size_t _Bound() noexcept {
        if (_nBound == kUnset) {
            long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
            size_t sixteenth = pages > 0 && page > 0 ? static_cast<size_t>(pages) / 16 * static_cast<size_t>(page) : 0;
            _nBound = sixteenth < kMaxBound ? sixteenth : kMaxBound;
        }
        return _nBound;
    }
    // Unmaps waiting blocks until at most `room` bytes wait.
    void _ReleaseLocked(size_t room) noexcept {
        for (Class& c : _classes) {
            while (c.count && _nBytes > room) {
                unsigned e = c.head;
                c.head = _entries[e - 1].next;
                --c.count;
                munmap(_entries[e - 1].data, c.capacity);
                _nBytes -= c.capacity;
                _entries[e - 1].next = _nFreeEntry;
                _nFreeEntry = e;
            }
        }
    }

    static constexpr size_t kUnset = ~size_t(0);

    CZelMutex _lock;  // guards every member below
    Entry _entries[kEntries] = {};
    Class _classes[kClasses] = {};
    unsigned _nUsedEntries = 0;  // entries [0, used) have been handed out once
    unsigned _nFreeEntry = 0;    // free list of entries given back (index + 1)
    size_t _nBytes = 0;          // sum of the waiting capacities
    size_t _nBound = kUnset;     // computed at the first use
    bool _bClosed = false;       // the library is being unloaded: keep nothing
};

CZelPagePool s_pagePool;

void* MapBlock(size_t length, bool zeroFill) noexcept {
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (zeroFill ? 0 : MAP_POPULATE);
    return mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
}

}  // namespace

size_t ZelPagePoolBound() noexcept { return s_pagePool.Bound(); }
size_t ZelPagePoolBytes() noexcept { return s_pagePool.Bytes(); }
void ZelPagePoolRelease() noexcept { s_pagePool.Release(); }
size_t ZelPagePoolSetBound(size_t bound) noexcept { return s_pagePool.SetBound(bound); }

void* ZelAllocPageBytes(unsigned size, bool zeroFill, size_t& capacity) noexcept {
    capacity = 0;
    if (size == 0) return nullptr;
    if (size < kZelMappedBlock) {
        void* p = zeroFill ? std::calloc(size, 1) : std::malloc(size);
        if (p) capacity = size;
        return p;
    }
    const size_t page = SystemPageSize();
    if (size > SIZE_MAX - page) return nullptr;
    const size_t length = (static_cast<size_t>(size) + page - 1) / page * page;
    // A block about to be filled comes from the pool when one of its
    // capacity waits there.
    if (!zeroFill) {
        if (void* p = s_pagePool.Take(length)) {
            capacity = length;
            return p;
        }
    }
    // A fresh mapping reads as zero bytes, so zeroFill costs nothing here,
    // and such a block (the gap of a seek past the end) takes memory only
    // where it is written. Any other block is about to be filled: its pages
    // are mapped in at once, which costs half of taking them one fault at a
    // time.
    void* p = MapBlock(length, zeroFill);
    if (p == MAP_FAILED && s_pagePool.Bytes()) {
        // The waiting blocks may be what stands in the way.
        s_pagePool.Release();
        p = MapBlock(length, zeroFill);
    }
    if (p == MAP_FAILED) return nullptr;
    capacity = length;
    return p;
}

void ZelFreePageBytes(void* data, size_t capacity) noexcept {
    if (!data) return;
    if (!ZelIsMappedBlock(capacity))
        std::free(data);
    else if (!s_pagePool.Keep(data, capacity))
        munmap(data, capacity);
}

void ZelPageBytesFreed(size_t heapBytes) noexcept {
#ifdef __GLIBC__
    if (heapBytes >= kZelHeapTrimBytes) malloc_trim(0);
#else
    (void)heapBytes;
#endif
}

void* CZelPageBlockCache::Take(unsigned size, size_t& capacity) {
    unsigned best = _nCount;
    for (unsigned i = 0; i < _nCount; ++i) {
        size_t c = _blocks[i].capacity;
        if (c < size || c - size > c / 4) continue;
        if (best == _nCount || c < _blocks[best].capacity) best = i;
    }
    if (best == _nCount) return nullptr;
    void* data = _blocks[best].data;
    capacity = _blocks[best].capacity;
    _nBytes -= capacity;
    _blocks[best] = _blocks[--_nCount];
    return data;
}

bool CZelPageBlockCache::Keep(void* data, size_t capacity, size_t room) {
    if (!data || !ZelIsMappedBlock(capacity) || _nCount == kBlocks) return false;
    size_t bound = room < kBytes ? room : kBytes;
    if (capacity > bound || _nBytes > bound - capacity) return false;
    _blocks[_nCount++] = Block{data, capacity};
    _nBytes += capacity;
    return true;
}

void CZelPageBlockCache::Release(size_t room) {
    while (_nCount && _nBytes > room) {
        const Block& b = _blocks[--_nCount];
        _nBytes -= b.capacity;
        ZelFreePageBytes(b.data, b.capacity);
    }
}
