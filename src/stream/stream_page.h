#ifndef ZEL_STREAM_STREAM_PAGE_H
#define ZEL_STREAM_STREAM_PAGE_H

#include <cstddef>

#include "frame/base.h"
#include "stream/stream_page_bytes.h"

class CZelStreamPageSet;
class CZelStream;

// A block of stream bytes: owned (allocated by the page, see
// stream_page_bytes.h, and freed with it) or referring to memory that
// someone else owns and keeps alive. Pages are handles of their own (type
// 9): callers make them through a stream, fill them and hand them over
// without a copy.
class CZelStreamPage : public CZelBase {
public:
    // An empty page that owns nothing.
    CZelStreamPage();
    // `size` owned bytes, zeroed when `zeroFill` is not 0.
    CZelStreamPage(unsigned size, int zeroFill);
    // `copy` not 0: an owned copy of `data`; 0: refers to `data` itself.
    CZelStreamPage(const void* data, unsigned size, int copy);
    ~CZelStreamPage() override;

    void* GetData() const { return _pData; }
    unsigned GetSize() const { return _nSize; }
    int IsOwned() const { return _bOwned; }
    unsigned GetStart() const { return _nStart; }
    // True while a page set or a stream holds the page: the caller may then
    // neither delete it nor hand it over again.
    bool IsHeld() const { return _bHeld != 0; }
    // A held page is not the caller's to destroy: -20.
    int DestroyStatus() const override { return IsHeld() ? ZEL_E_ILLEGAL_CALL : ZEL_OK; }

    static CZelStreamPage* NewPage(unsigned size, int zeroFill);
    static CZelStreamPage* NewPage(const void* data, unsigned size, int copy);
    // Destroys a heap page through its virtual destructor; null is ignored.
    static void DeletePage(CZelStreamPage* page);

private:
    friend class CZelStreamPageSet;
    friend class CZelStream;

    // An owned page of `size` bytes on `data`, a block of ZelAllocPageBytes
    // with `capacity` bytes, which the page takes over.
    CZelStreamPage(void* data, size_t capacity, unsigned size);
    // Hands the owned block over to the caller (for reuse) and leaves the
    // page empty; null for a page that owns none.
    void* _ReleaseBlock(size_t& capacity);
    // The bytes of the page's own block that came from malloc (0 for a
    // mapped block or memory the page does not own).
    size_t _HeapBytes() const { return _bOwned && _nCapacity < kZelMappedBlock ? _nCapacity : 0; }

    void* _pData;        // null only in an empty page
    unsigned _nSize;     // bytes the page holds
    int _bOwned;         // 1: _pData was allocated by the page and is freed with it
    unsigned _nStart;    // offset of the first byte in the set that holds the page
    int _bHeld;          // 1 while a set or a stream owns the page (or it is a set's view)
    size_t _nCapacity;   // bytes of the owned block (at least the size it was made with); 0 when not owned
};

#endif
