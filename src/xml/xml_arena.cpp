#include "xml/xml_arena.h"

#include <sys/mman.h>

#include <atomic>

namespace {

// A released first block waiting for the next document; taken and given
// back by atomic exchange, so no lock is needed.
std::atomic<void*> s_pSpareBlock{nullptr};

// Unmaps the spare block when the library is unloaded.
struct CZelXmlSpareBlock {
    ~CZelXmlSpareBlock() {
        if (void* p = s_pSpareBlock.exchange(nullptr)) munmap(p, CZelXmlArena::FirstBlockBytes());
    }
} s_spareBlockOwner;

}  // namespace

CZelXmlArena::Block* CZelXmlArena::_NewBlock(size_t room) {
    size_t bytes = sizeof(Block) + room;
    if (bytes == kFirstBlock) {
        if (void* spare = s_pSpareBlock.exchange(nullptr)) return static_cast<Block*>(spare);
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
        if (s_pSpareBlock.compare_exchange_strong(expected, block)) return;
    }
    munmap(block, bytes);
}
