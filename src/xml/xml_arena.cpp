#include "xml/xml_arena.h"

#include <sys/mman.h>

#include <atomic>

namespace {

// Released blocks waiting for the next document: one of the first size (a
// small document needs no more), and up to kSpareLarge of the largest size,
// so that a big document's blocks serve the next one without the kernel
// clearing fresh pages again. What waits stays in the process, hence the
// bound. Each slot is taken and given back by atomic exchange, so no lock is
// needed.
enum : size_t { kSpareLarge = 4 };  // 16 MiB of 4 MiB blocks at most
std::atomic<void*> s_pSpareFirst{nullptr};
std::atomic<void*> s_apSpareLarge[kSpareLarge];
// Set when the library is unloaded: blocks released later are unmapped.
std::atomic<bool> s_bSpareClosed{false};

void* TakeSpareLarge() {
    for (auto& slot : s_apSpareLarge) {
        if (slot.load(std::memory_order_relaxed)) {
            if (void* p = slot.exchange(nullptr)) return p;
        }
    }
    return nullptr;
}

bool GiveSpareLarge(void* block) {
    if (s_bSpareClosed.load()) return false;
    for (auto& slot : s_apSpareLarge) {
        void* expected = nullptr;
        if (!slot.load(std::memory_order_relaxed) && slot.compare_exchange_strong(expected, block)) return true;
    }
    return false;
}

// Unmaps the waiting blocks when the library is unloaded.
struct CZelXmlSpareBlocks {
    ~CZelXmlSpareBlocks() {
        s_bSpareClosed.store(true);
        if (void* p = s_pSpareFirst.exchange(nullptr)) munmap(p, CZelXmlArena::FirstBlockBytes());
        while (void* p = TakeSpareLarge()) munmap(p, CZelXmlArena::MaxBlockBytes());
    }
} s_spareBlocksOwner;

}  // namespace

// A block of at least `room` bytes after the header; a waiting block of the
// largest size serves any request it can hold.
CZelXmlArena::Block* CZelXmlArena::_NewBlock(size_t room) {
    size_t bytes = sizeof(Block) + room;
    if (bytes == kFirstBlock) {
        if (void* spare = s_pSpareFirst.exchange(nullptr)) return static_cast<Block*>(spare);
    }
    if (bytes <= kMaxBlock) {
        if (void* spare = TakeSpareLarge()) return static_cast<Block*>(spare);
    }
    Block* block = nullptr;
    bool mapped = false;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
        if (bytes >= kHugePage) madvise(p, bytes, MADV_HUGEPAGE);
        block = static_cast<Block*>(p);
        mapped = true;
    } else {
        block = static_cast<Block*>(std::malloc(bytes));
        if (!block) return nullptr;
    }
    block->size = room;
    block->mapped = mapped;
    return block;
}

void CZelXmlArena::_FreeBlock(Block* block) {
    size_t bytes = sizeof(Block) + block->size;
    if (!block->mapped) {
        std::free(block);
        return;
    }
    if (bytes == kFirstBlock) {
        void* expected = nullptr;
        if (!s_bSpareClosed.load() && s_pSpareFirst.compare_exchange_strong(expected, block)) return;
    } else if (bytes == kMaxBlock) {
        if (GiveSpareLarge(block)) return;
    }
    munmap(block, bytes);
}
