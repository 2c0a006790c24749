#include "props/object.h"

#include "util/zel_scope.h"

const int gObjectProps[3] = {ZEL_PROP_INTEGER, ZEL_PROP_TEXT, ZEL_PROP_OBJECT};
const ZEL_PROPNAME_ENTRY gObjectPropNames[2] = {{ZEL_PROP_ERROR_CODE, "ErrorCode"}, {ZEL_PROP_ERROR_MSG, "ErrorMsg"}};

CZelObject::CZelObject(int type) : CZelBase(type), _sets(0), _names(0) {
    NewPropertySet(0, 3, gObjectProps);
    NewPropertyNameLookup(gObjectPropNames, 2);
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
