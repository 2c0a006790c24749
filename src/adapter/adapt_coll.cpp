/*
 * Keeps lent adapter pointers in a list; emptying it also drops the cursor, which would otherwise
 * refer to a position already gone.
 */
#include "adapter/adapt_coll.h"

CZelAdaptColl::CZelAdaptColl() : CZelBase(ZEL_TYPE_ADAPTCOLL), _adapters(0), _pCursor(nullptr), _nCount(0) {}

CZelAdaptColl::~CZelAdaptColl() {}

void CZelAdaptColl::AddAdapt(const CZelAdapter& adapter) {
    _adapters.NewTail(const_cast<CZelAdapter*>(&adapter));
    ++_nCount;
}

void CZelAdaptColl::Empty() {
    _adapters.Empty();
    _pCursor = nullptr;
    _nCount = 0;
}

CZelAdapter* CZelAdaptColl::GetNext() { return _adapters.GetNext(_pCursor); }
