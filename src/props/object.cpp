#include "props/object.h"

#include "props/prop_tables.h"

#include "util/zel_scope.h"

namespace {
constexpr CZelPropRow kObjectRows[] = {ZEL_OBJECT_PROP_LIST(ZEL_PROP_TABLE_ROW)};
static_assert(ZelPropRowsContiguous(kObjectRows, ZEL_OBJECT_FIRST_PROP), "object property ids run from 0");
static_assert(ZelPropNamedCount(kObjectRows) == ZEL_OBJECT_PROP_NAME_COUNT, "the parent has no name");
}  // namespace

const std::array<int, ZEL_OBJECT_PROP_COUNT> gObjectProps = ZelPropDescriptors<ZEL_OBJECT_PROP_COUNT>(kObjectRows);
const std::array<ZEL_PROPNAME_ENTRY, ZEL_OBJECT_PROP_NAME_COUNT> gObjectPropNames =
    ZelPropNames<ZEL_OBJECT_PROP_NAME_COUNT>(kObjectRows);

CZelObject::CZelObject(int type) : CZelBase(type), _sets(0), _names(0) {
    NewPropertySet(ZEL_OBJECT_FIRST_PROP, ZEL_OBJECT_PROP_COUNT, gObjectProps.data());
    NewPropertyNameLookup(gObjectPropNames.data(), ZEL_OBJECT_PROP_NAME_COUNT);
}

CZelObject::~CZelObject() {
    _names.Empty();
    _sets.Empty();
}

CZelProperty& CZelObject::FindProperty(int id) const {
    for (_ZELPOS* pos = _sets.HeadPos(); pos;) {
        const CZelPropertySet& set = _sets.GetNext(pos);
        if (set.HasProperty(id)) return const_cast<CZelPropertySet&>(set).Get(id);
    }
    ZelRaise(ZEL_E_INVALID_PROPERTY, "CZelObject::FindProperty");
}

void CZelObject::NewPropertySet(int firstId, int count, const int* descriptors) {
    CZelPropertySet& set = _sets.NewTail();
    // A set that fails half-way is taken out again, so none of its ids is
    // ever found.
    CZelScopeExit undo([this] {
        _ZELPOS* tail = _sets.TailPos();
        _sets.DelNode(tail, 1);
    });
    set.Init(this, firstId, count, descriptors);
    undo.Dismiss();
}

void CZelObject::NewPropertyNameLookup(const ZEL_PROPNAME_ENTRY* table, int count) {
    static const char* const self = "CZelObject::NewPropertyNameLookup";
    if (!table) ZelRaise(ZEL_E_NULL_ARGUMENT, self);
    if (count < 0) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
    CZelPropertyNameLookup& lookup = _names.NewTail();
    lookup.m_pTable = table;
    lookup.m_nCount = count;
}

const char* CZelObject::LookupPropertyName(int id) const {
    for (_ZELPOS* pos = _names.HeadPos(); pos;) {
        const CZelPropertyNameLookup& lookup = _names.GetNext(pos);
        for (int i = 0; i < lookup.m_nCount; ++i) {
            const ZEL_PROPNAME_ENTRY& entry = lookup.m_pTable[i];
            if (entry.id == id && entry.name) return entry.name;
        }
    }
    return "Property";
}

int CZelObject::OnNotify(int, int, CZelBase*) { return ZEL_OK; }

int CZelObject::IntegerMapper(int, int, int) { ZelRaise(ZEL_E_INVALID_PROPERTY, "CZelObject::IntegerMapper"); }

void CZelObject::TextMapper(int, int, CZelString<char>&, const char*) {
    ZelRaise(ZEL_E_INVALID_PROPERTY, "CZelObject::TextMapper");
}
