#ifndef ZEL_PROPS_OBJECT_H
#define ZEL_PROPS_OBJECT_H

// The property-bearing object: base of maps, cards, adapters and
// connections. It holds an ordered list of property sets and an ordered list
// of property-name tables, finds a property by its number and names it.
// Subclasses add their own sets and names in their constructors and serve
// their mapped properties by overriding IntegerMapper and TextMapper:
//   IntegerMapper(id, 0, 0) returns the current value behind `id`;
//   IntegerMapper(id, set != 0, value) writes `value` (the result is ignored);
//   TextMapper(id, 0, text, NULL) replaces `text` with the current text;
//   TextMapper(id, set != 0, text, value) writes the zero-terminated `value`.
// An id a subclass does not serve goes on to the base, which raises -4; a
// value the field cannot take is raised by the subclass.
//
// No lock: the object's users serialise access to it.

#include <array>

#include "frame/base.h"
#include "props/property_set.h"
#include "util/zel_list.h"
#include "zel/zel_props.h"

// One property-name table, referenced, not copied.
struct CZelPropertyNameLookup {
    const ZEL_PROPNAME_ENTRY* m_pTable;
    int m_nCount;
};

// The properties every object has: 0 ErrorCode (integer), 1 ErrorMsg (text),
// 2 the parent object (object; named only by the generic name).
enum { ZEL_OBJECT_PROP_NAME_COUNT = 2 };
extern const std::array<int, ZEL_OBJECT_PROP_COUNT> gObjectProps;
extern const std::array<ZEL_PROPNAME_ENTRY, ZEL_OBJECT_PROP_NAME_COUNT> gObjectPropNames;

class CZelObject : public CZelBase {
public:
    explicit CZelObject(int type);
    // The name tables, then the property sets, then the base.
    ~CZelObject() override;

    // The property `id` from the first set (in the order added) that holds
    // it; -4 when none does.
    CZelProperty& FindProperty(int id) const;
    CZelProperty& Property(int id) { return FindProperty(id); }
    const CZelProperty& Property(int id) const { return FindProperty(id); }
    CZelProperty& operator[](int id) { return FindProperty(id); }
    const CZelProperty& operator[](int id) const { return FindProperty(id); }

    // Appends a set of `count` properties (the descriptor table is read only
    // during the call). On failure none of its ids becomes reachable.
    void NewPropertySet(int firstId, int count, const int* descriptors);
    // Appends a name table (-8 for a null table, -9 for a negative count);
    // the table must stay valid for the object's life.
    void NewPropertyNameLookup(const ZEL_PROPNAME_ENTRY* table, int count);
    // The name of `id` from the first table that names it, else "Property".
    // Never null.
    const char* LookupPropertyName(int id) const;
    // The property sets in the order added (read only: for walking every property).
    const CZelList<CZelPropertySet>& GetPropertySets() const { return _sets; }

    // 0 when a caller may change the object now (its properties, property
    // sets and names), else the status that refuses it: a map refuses -20
    // while it runs, and so do its cards. The exported setters ask first.
    virtual int ChangeStatus() const { return ZEL_OK; }

    virtual int OnNotify(int a, int b, CZelBase* related);
    virtual int IntegerMapper(int id, int set, int value);
    virtual void TextMapper(int id, int set, CZelString<char>& text, const char* value);

private:
    CZelList<CZelPropertySet> _sets;          // searched from head to tail
    CZelList<CZelPropertyNameLookup> _names;  // searched from head to tail
};

#endif
