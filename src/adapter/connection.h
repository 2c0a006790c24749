#ifndef ZEL_ADAPTER_CONNECTION_H
#define ZEL_ADAPTER_CONNECTION_H

// A connection: a property-bearing object (ids 400 to 410, all with storage
// of their own and without names) through which an adapter reaches one
// resource. Subclasses implement Connect and Disconnect.

#include <array>

#include "props/object.h"
#include "zel/zel_adapter.h"

class CZelAdapter;  // the adapter object, built by the adapter family

// The connection's property set (ZEL_CONNECTION_PROP_LIST): 400 indexed
// pointers, 401 to 410 plain integers.
extern const std::array<int, ZEL_CONNECTION_PROP_COUNT> gConnectionProps;

class CZelConnection : public CZelObject {
public:
    CZelConnection();
    ~CZelConnection() override;

    // Each returns a non-negative result or raises the failure.
    virtual int Connect(const CZelAdapter& adapter) = 0;
    virtual int Disconnect() = 0;
};

// An adapter handle as the adapter it designates, and back. The adapter
// classes derive from CZelBase through single, non-virtual inheritance, so
// the object and its CZelBase part share one address; the handle must have
// passed the adapter check (ZEL_TYPE_ADAPTER) first.
inline const CZelAdapter& ZelAdapterOf(CZelBase& object) { return *reinterpret_cast<const CZelAdapter*>(&object); }
inline ZELOBJ* ZelAdapterHandle(const CZelAdapter& adapter) {
    return reinterpret_cast<ZELOBJ*>(const_cast<CZelAdapter*>(&adapter));
}

#endif
