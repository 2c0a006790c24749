#include "stream/stream_page.h"
#include "frame/exception.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// malloc that never returns null for a non-empty request.
void* AllocBytes(unsigned size, const char* function) {
    if (size == 0) return nullptr;
    void* p = std::malloc(size);
    if (!p) ZelRaise(ZEL_E_NO_MEMORY, function);
    return p;
}
}  // namespace

CZelStreamPage::CZelStreamPage()
    : CZelBase(ZEL_TYPE_STREAMPAGE), _pData(nullptr), _nSize(0), _bOwned(0), _nStart(0), _bHeld(0) {}

CZelStreamPage::CZelStreamPage(unsigned size, int zeroFill)
    : CZelBase(ZEL_TYPE_STREAMPAGE), _pData(nullptr), _nSize(size), _bOwned(1), _nStart(0), _bHeld(0) {
    if (size && zeroFill) {
        _pData = std::calloc(size, 1);
        if (!_pData) ZelRaise(ZEL_E_NO_MEMORY, "CZelStreamPage::CZelStreamPage");
    } else {
        _pData = AllocBytes(size, "CZelStreamPage::CZelStreamPage");
    }
}

CZelStreamPage::CZelStreamPage(const void* data, unsigned size, int copy)
    : CZelBase(ZEL_TYPE_STREAMPAGE), _pData(nullptr), _nSize(size), _bOwned(copy ? 1 : 0), _nStart(0), _bHeld(0) {
    if (copy) {
        _pData = AllocBytes(size, "CZelStreamPage::CZelStreamPage");
        if (size) std::memcpy(_pData, data, size);
    } else {
        _pData = const_cast<void*>(data);
    }
}

CZelStreamPage::~CZelStreamPage() {
    if (_bOwned && _pData) std::free(_pData);
}

CZelStreamPage* CZelStreamPage::NewPage(unsigned size, int zeroFill) {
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
