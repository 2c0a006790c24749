/*
 * Builds the whole array of properties in one allocation, then gives each its owner, descriptor
 * and id.
 */
#include "props/property_set.h"

#include <climits>
#include <new>

void CZelPropertySet::Init(CZelObject* owner, int firstId, int count, const int* descriptors) {
    static const char* const self = "CZelPropertySet::Init";
    if (_firstId || _count || _pProperties) ZelRaise(ZEL_E_ILLEGAL_CALL, self);
    // The sum is taken in 64 bits so it cannot wrap: firstId 2147483647 passes with count 1 and
    // raises with count 2.
    if (count < 0 || static_cast<long long>(firstId) + count - 1 > INT_MAX) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
    if (count > 0 && !descriptors) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    // An empty set still gets one element, so even after firstId 0 and count 0 the pointer makes a
    // second call raise.
    CZelProperty* properties = new (std::nothrow) CZelProperty[count > 0 ? count : 1];
    if (!properties) ZelRaise(ZEL_E_NO_MEMORY, self);
    _firstId = firstId;
    _count = count;
    _pProperties = properties;
    for (int i = 0; i < count; ++i) _pProperties[i].Init(owner, descriptors[i], firstId + i);
}
