#ifndef ZEL_XML_XML_ARENA_H
#define ZEL_XML_XML_ARENA_H

// The memory a parse builds its nodes and texts in: large blocks handed out
// in small pieces and given back all at once. A document owns one; it is
// rewound or released only when no node built in it is in use any more.
// Not shared between threads: each document is used by one thread at a time.

#include "frame/exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

class CZelXmlArena {
public:
    CZelXmlArena() : _pFirst(nullptr), _pCurrent(nullptr), _pNext(nullptr), _pLimit(nullptr) {}
    CZelXmlArena(const CZelXmlArena&) = delete;
    CZelXmlArena& operator=(const CZelXmlArena&) = delete;
    ~CZelXmlArena() { Release(); }

    // `size` bytes aligned to `align` (a power of two up to that of any
    // type); raises -10 when no block can be had.
    void* Take(size_t size, size_t align, const char* function) {
        size_t pad = static_cast<size_t>(-reinterpret_cast<uintptr_t>(_pNext)) & (align - 1);
        if (static_cast<size_t>(_pLimit - _pNext) < size + pad) {
            _Advance(size, function);
            pad = 0;
        }
        void* p = _pNext + pad;
        _pNext += pad + size;
        return p;
    }

    // Starts handing out the blocks again from the first (the next parse of
    // the document reuses them).
    void Rewind() { _Enter(_pFirst); }

    static size_t FirstBlockBytes() { return kFirstBlock; }
    static size_t MaxBlockBytes() { return kMaxBlock; }

    // Frees every block.
    void Release() {
        while (_pFirst) {
            Block* next = _pFirst->next;
            _FreeBlock(_pFirst);
            _pFirst = next;
        }
        _Enter(nullptr);
    }

private:
    enum : size_t { kFirstBlock = 64 * 1024, kMaxBlock = 4 * 1024 * 1024, kHugePage = 2 * 1024 * 1024 };

    struct alignas(alignof(std::max_align_t)) Block {
        Block* next;
        size_t size;  // bytes after the header
        bool mapped;
    };

    // Blocks are mapped directly rather than taken from the C heap: a large
    // request there first merges every small free chunk of the heap, which
    // would cost more than the parse. Blocks of huge-page size are asked for
    // huge pages, so that a large tree costs a fraction of the page faults.
    // The heap serves only when no mapping can be had. Released blocks of
    // the first and of the largest size wait for the next document of the
    // process (xml_arena.cpp), so that a new document does not pay for fresh
    // pages again.
    static Block* _NewBlock(size_t room);
    static void _FreeBlock(Block* block);

    void _Enter(Block* block) {
        _pCurrent = block;
        _pNext = block ? reinterpret_cast<char*>(block + 1) : nullptr;
        _pLimit = block ? _pNext + block->size : nullptr;
    }

    // Moves on to the next block that can hold `size` bytes, making one
    // after the current block when none follows.
    void _Advance(size_t size, const char* function) {
        Block* next = _pCurrent ? _pCurrent->next : _pFirst;
        while (next && next->size < size) next = next->next;
        if (!next) {
            // Blocks double up to the largest size, counting their header,
            // so that mapped ones fill whole huge pages.
            size_t bytes = _pCurrent ? (sizeof(Block) + _pCurrent->size) * 2 : kFirstBlock;
            if (bytes > kMaxBlock) bytes = kMaxBlock;
            size_t room = bytes - sizeof(Block);
            if (room < size) room = size;
            next = _NewBlock(room);
            if (!next) ZelRaise(ZEL_E_NO_MEMORY, function);
            if (_pCurrent) {
                next->next = _pCurrent->next;
                _pCurrent->next = next;
            } else {
                next->next = _pFirst;
                _pFirst = next;
            }
        }
        _Enter(next);
    }

    Block* _pFirst;    // blocks in the order they are handed out
    Block* _pCurrent;  // the block being handed out
    char* _pNext;      // free part of the current block
    char* _pLimit;
};

#endif
