#ifndef ZEL_PROPS_PROPERTY_SET_H
#define ZEL_PROPS_PROPERTY_SET_H

// A block of consecutively numbered properties: property i of the array has
// the id first id + i.

#include "props/property.h"

class CZelPropertySet {
public:
    CZelPropertySet() : _firstId(0), _count(0), _pProperties(nullptr) {}
    CZelPropertySet(const CZelPropertySet&) = delete;
    CZelPropertySet& operator=(const CZelPropertySet&) = delete;
    // Destroys the properties from the last to the first.
    ~CZelPropertySet() { delete[] _pProperties; }

    // Makes `count` properties with the ids firstId to firstId + count - 1 and
    // the given descriptors. A second call raises -20; a negative count or an
    // id range past the int range -9; null descriptors for a count above 0
    // -8; then -10 or the failure of a property's initialisation (the set is
    // then left half-built: its owner throws it away).
    void Init(CZelObject* owner, int firstId, int count, const int* descriptors);

    int HasProperty(int id) const {
        return id >= _firstId && static_cast<long long>(id) < static_cast<long long>(_firstId) + _count ? 1 : 0;
    }

    // The property `id`; -7 when the set does not hold it.
    CZelProperty& Get(int id) { return _At(id, "CZelPropertySet::Get"); }
    const CZelProperty& Get(int id) const { return _At(id, "CZelPropertySet::Get"); }
    CZelProperty& operator[](int id) { return _At(id, "CZelPropertySet::operator[]"); }
    const CZelProperty& operator[](int id) const { return _At(id, "CZelPropertySet::operator[]"); }

    int GetFirstID() const { return _firstId; }
    int GetCount() const { return _count; }

private:
    CZelProperty& _At(int id, const char* function) const {
        if (!HasProperty(id)) ZelRaise(ZEL_E_INVALID_INDEX, function);
        return _pProperties[id - _firstId];
    }

    int _firstId;
    int _count;
    CZelProperty* _pProperties;  // `count` properties, one array; owned
};

#endif
