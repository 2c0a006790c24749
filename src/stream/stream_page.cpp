/*
 * Makes and destroys stream pages, which either own a block from ZelAllocPageBytes or refer to
 * memory held elsewhere. _bOwned decides whether the destructor frees the block, and _nCapacity
 * must stay the value the allocator returned, because ZelFreePageBytes chooses between unmapping
 * and free by it.
 */
#include "stream/stream_page.h"
#include "frame/exception.h"
#include "stream/stream_page_bytes.h"

#include <cstring>
#include <new>

namespace {
// The bytes of an owned page; never null for a non-empty request.
void* AllocBytes(unsigned size, bool zeroFill, size_t& capacity) {
    void* p = ZelAllocPageBytes(size, zeroFill, capacity);
    if (!p && size) ZelRaise(ZEL_E_NO_MEMORY, "CZelStreamPage::CZelStreamPage");
    return p;
}
}  // namespace

CZelStreamPage::CZelStreamPage()
    : CZelBase(ZEL_TYPE_STREAMPAGE), _pData(nullptr), _nSize(0), _bOwned(0), _nStart(0), _bHeld(0), _nCapacity(0) {}

CZelStreamPage::CZelStreamPage(unsigned size, int zeroFill)
    : CZelBase(ZEL_TYPE_STREAMPAGE), _pData(nullptr), _nSize(size), _bOwned(1), _nStart(0), _bHeld(0), _nCapacity(0) {
    _pData = AllocBytes(size, zeroFill != 0, _nCapacity);
}

CZelStreamPage::CZelStreamPage(const void* data, unsigned size, int copy)
    : CZelBase(ZEL_TYPE_STREAMPAGE),
      _pData(nullptr),
      _nSize(size),
      _bOwned(copy ? 1 : 0),
      _nStart(0),
      _bHeld(0),
      _nCapacity(0) {
    if (copy) {
        _pData = AllocBytes(size, false, _nCapacity);
        // A size of 0 leaves _pData null, which memcpy must not be given even for 0 bytes.
        if (size) std::memcpy(_pData, data, size);
    } else {
        _pData = const_cast<void*>(data);
    }
}

CZelStreamPage::CZelStreamPage(void* data, size_t capacity, unsigned size)
    : CZelBase(ZEL_TYPE_STREAMPAGE), _pData(data), _nSize(size), _bOwned(1), _nStart(0), _bHeld(0), _nCapacity(capacity) {}

CZelStreamPage::~CZelStreamPage() {
    if (_bOwned) ZelFreePageBytes(_pData, _nCapacity);
}

void* CZelStreamPage::_ReleaseBlock(size_t& capacity) {
    if (!_bOwned || !_pData) return nullptr;
    void* data = _pData;
    capacity = _nCapacity;
    // Cleared so that the destructor frees nothing: the block now belongs to the caller, who needs
    // `capacity` to free it. When null is returned, `capacity` is left as it was.
    _pData = nullptr;
    _nSize = 0;
    _nCapacity = 0;
    return data;
}

CZelStreamPage* CZelStreamPage::NewPage(unsigned size, int zeroFill) {
    // The nothrow form yields null when the page record cannot be had; a failed block allocation
    // raises from the constructor instead.
    CZelStreamPage* page = new (std::nothrow) CZelStreamPage(size, zeroFill);
    if (!page) ZelRaise(ZEL_E_NO_MEMORY, "CZelStreamPage::NewPage");
    return page;
}

CZelStreamPage* CZelStreamPage::NewPage(const void* data, unsigned size, int copy) {
    CZelStreamPage* page = new (std::nothrow) CZelStreamPage(data, size, copy);
    if (!page) ZelRaise(ZEL_E_NO_MEMORY, "CZelStreamPage::NewPage");
    return page;
}

void CZelStreamPage::DeletePage(CZelStreamPage* page) { delete page; }
