#include "stream/stream_page_bytes.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {
size_t SystemPageSize() {
    static const size_t size = [] {
        long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<size_t>(n) : size_t(4096);
    }();
    return size;
}
}  // namespace

void* ZelAllocPageBytes(unsigned size, bool zeroFill, size_t& capacity) noexcept {
    capacity = 0;
    if (size == 0) return nullptr;
    if (size < kZelMappedBlock) {
        void* p = zeroFill ? std::calloc(size, 1) : std::malloc(size);
        if (p) capacity = size;
        return p;
    }
    // A fresh mapping reads as zero bytes, so zeroFill costs nothing here,
    // and such a block (the gap of a seek past the end) takes memory only
    // where it is written. Any other block is about to be filled: its pages
    // are mapped in at once, which costs half of taking them one fault at a
    // time.
    const size_t page = SystemPageSize();
    if (size > SIZE_MAX - page) return nullptr;
    const size_t length = (static_cast<size_t>(size) + page - 1) / page * page;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (zeroFill ? 0 : MAP_POPULATE);
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    capacity = length;
    return p;
}

void ZelFreePageBytes(void* data, size_t capacity) noexcept {
    if (!data) return;
    if (ZelIsMappedBlock(capacity))
        munmap(data, capacity);
    else
        std::free(data);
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
