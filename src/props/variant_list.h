#ifndef ZEL_PROPS_VARIANT_LIST_H
#define ZEL_PROPS_VARIANT_LIST_H

// The values of an indexed property: a keyed list of variants under their
// integer index, ascending. All entries share the property's id, descriptor
// and owner. Entries are never removed one by one; they live until the
// property is destroyed.

#include "props/variant.h"
#include "util/zel_keylist.h"

// Integer keys with variant values. A new entry made from a value receives a
// copy of it; assigning another list adds its entries in key order, an
// existing entry keeping its own value.
typedef CZelKeyList<int, int, CZelVariant, const CZelVariant&> CZelVariantKeyList;

class CZelVariantList {
public:
    // No entries yet; `descriptor` is the property's without the indexed bit.
    CZelVariantList(int id, int descriptor)
        : _id(id), _descriptor(static_cast<unsigned short>(descriptor & (ZEL_PROP_TYPE_MASK | ZEL_PROP_MAPPED))),
          m_entries(0) {}
    // The same id and descriptor, and copies of every entry.
    CZelVariantList(const CZelVariantList& other)
        : _id(other._id), _descriptor(other._descriptor), m_entries(0) {
        m_entries = other.m_entries;
    }
    CZelVariantList& operator=(const CZelVariantList&) = delete;

    int GetID() const { return _id; }
    int GetDescriptor() const { return _descriptor; }
    unsigned GetCount() const { return m_entries.GetCount(); }

    // The entry at `index`, or null when there is none.
    CZelVariant* Find(int index) const;
    // The entry at `index`; a missing one is made with the property's type
    // and that type's empty value. When it cannot be initialised (-12 for an
    // unknown type, -10) it is taken out again and nothing changes.
    CZelVariant& Obtain(CZelObject* owner, int index);

private:
    int _id;
    unsigned short _descriptor;

public:
    CZelVariantKeyList m_entries;  // made without a lock
};

#endif
