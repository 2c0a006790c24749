#ifndef ZEL_ADAPTER_ADAPT_COLL_H
#define ZEL_ADAPTER_ADAPT_COLL_H

// An ordered list of adapters with a cursor, used to pass a group of
// adapters around. It never owns or destroys the adapters: an adapter must
// outlive its place in the collection. No locking: one thread at a time.

#include "frame/base.h"
#include "util/zel_list.h"

class CZelAdapter;

class CZelAdaptColl : public CZelBase {
public:
    CZelAdaptColl();
    // Releases the list only.
    ~CZelAdaptColl() override;

    // Appends the adapter; the cursor stays where it is.
    void AddAdapt(const CZelAdapter& adapter);
    // Empties the list (adapters untouched); cursor at the end, count 0.
    void Empty();
    void GotoFirst() { _pCursor = _adapters.HeadPos(); }
    // The adapter at the cursor (lent); the cursor moves on. At the end the
    // list raises -8.
    CZelAdapter* GetNext();
    int IsEnd() const { return _pCursor ? 0 : 1; }
    int GetCount() const { return _nCount; }

private:
    CZelList<CZelAdapter*> _adapters;  // in insertion order; not owned
    _ZELPOS* _pCursor;                 // the adapter GetNext returns next; null at the end
    int _nCount;
};

#endif
