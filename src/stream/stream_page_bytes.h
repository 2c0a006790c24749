#ifndef ZEL_STREAM_STREAM_PAGE_BYTES_H
#define ZEL_STREAM_STREAM_PAGE_BYTES_H

// Where the bytes of owned stream pages come from and go.
//
// Blocks of kZelMappedBlock bytes and more are mapped from the system one by
// one and unmapped when freed, so that a stream that lets go of its pages
// gives their memory back at once. Taken from malloc, such blocks would stay
// with the process: malloc serves blocks below its mmap threshold (128 KiB
// at first, raised up to 32 MiB each time a mapped block is freed) from its
// heaps, and there only the free top of a heap goes back to the system. The
// small records of every page (the page object, its list node) lie between
// the blocks and, freed, sit in malloc's caches of small chunks, and
// anything the process allocates later lies above them: the freed blocks
// never become that top. Smaller blocks come from malloc.

#include <cstddef>

constexpr size_t kZelMappedBlock = 64 * 1024;

// A block of at least `size` bytes, zeroed when `zeroFill` is set; its
// capacity (the bytes it really has, what ZelFreePageBytes needs) in
// `capacity`. Null for 0 bytes (capacity 0) and when the memory cannot be
// had. Never throws.
void* ZelAllocPageBytes(unsigned size, bool zeroFill, size_t& capacity) noexcept;
// Frees a block of ZelAllocPageBytes; null is ignored.
void ZelFreePageBytes(void* data, size_t capacity) noexcept;

// Freed mapped blocks wait in a pool of the process for the next pages of
// the same capacity, so that the next stream's writes land in memory that is
// already mapped instead of pages the kernel has to clear and map again,
// which costs several times the copy itself. A block enters the pool lazily
// freed (MADV_FREE): its memory is the system's to take back whenever it
// needs it, without swapping, and only a block the system left alone comes
// back with its pages still in place (one it took comes back as fresh zero
// pages). The pool holds at most ZelPagePoolBound() bytes (512 MiB, and no
// more than a sixteenth of the physical memory) and is emptied when the
// library is unloaded; a block that does not fit is unmapped at once. A
// zero-filled block is never taken from the pool, and a mapping the system
// refuses empties the pool before it is tried once more. The pool's lock
// guards it; every call may come from any thread.
size_t ZelPagePoolBound() noexcept;
// Bytes waiting in the pool.
size_t ZelPagePoolBytes() noexcept;
// Unmaps every waiting block.
void ZelPagePoolRelease() noexcept;
// Changes the bound (for tests), unmapping what no longer fits; returns the
// bound before.
size_t ZelPagePoolSetBound(size_t bound) noexcept;
inline bool ZelIsMappedBlock(size_t capacity) { return capacity >= kZelMappedBlock; }

// Small blocks freed together in large numbers (a stream of small writes
// destroyed) lie scattered between the page records in malloc's heap, which
// then keeps them however much is free: once at least kZelHeapTrimBytes of
// them went in one go, malloc is asked to give its free memory back to the
// system (malloc_trim). A stream that is only emptied keeps them in the heap
// for its next pages.
constexpr size_t kZelHeapTrimBytes = 32u << 20;
void ZelPageBytesFreed(size_t heapBytes) noexcept;

// The emptied mapped blocks a stream keeps for its next pages (a reader that
// empties the stream between bursts refills it without faulting fresh memory
// in): at most kBlocks blocks and kBytes bytes, and never more than the
// room its owner allows. The owner's lock, if any, guards it; freed with the
// owner.
class CZelPageBlockCache {
public:
    static constexpr unsigned kBlocks = 16;
    static constexpr size_t kBytes = 16u << 20;

    CZelPageBlockCache() : _nCount(0), _nBytes(0) {}
    ~CZelPageBlockCache() { Release(0); }
    CZelPageBlockCache(const CZelPageBlockCache&) = delete;
    CZelPageBlockCache& operator=(const CZelPageBlockCache&) = delete;

    // The smallest kept block that holds `size` bytes and leaves at most a
    // quarter of itself unused; null when none fits.
    void* Take(unsigned size, size_t& capacity);
    // Keeps a mapped block while the cache stays within its bounds and
    // `room` bytes; false (the block is still the caller's) otherwise.
    bool Keep(void* data, size_t capacity, size_t room);
    // Frees kept blocks until at most `room` bytes are kept.
    void Release(size_t room);
    size_t GetBytes() const { return _nBytes; }
    unsigned GetCount() const { return _nCount; }

private:
    struct Block {
        void* data;
        size_t capacity;
    };
    Block _blocks[kBlocks];
    unsigned _nCount;
    size_t _nBytes;  // sum of the kept capacities
};

#endif
