#include "props/variant_list.h"

#include "util/zel_scope.h"

template class CZelKeyList<int, int, CZelVariant, const CZelVariant&>;

CZelVariant* CZelVariantList::Find(int index) const {
    _ZELPOS* pos;
    if (m_entries.Lookup(index, pos) != 0) return nullptr;
    return const_cast<CZelVariant*>(&m_entries.GetAt(pos));
}

CZelVariant& CZelVariantList::Obtain(CZelObject* owner, int index) {
    _ZELPOS* pos;
    int side = m_entries.Lookup(index, pos);
    if (side == 0) return m_entries.GetAt(pos);
    CZelVariantKeyList::Node* node = m_entries.NewAt(index, CZelVariantKeyList::NodeOf(pos), side);
    // An entry whose value cannot be initialised is taken out again, so no
    // untyped entry is ever left behind.
    CZelScopeExit undo([&] {
        _ZELPOS* at = CZelVariantKeyList::PosOf(node);
        m_entries.DelAt(at);
    });
    node->m_value.Init(owner, _descriptor, _id);
    undo.Dismiss();
    return node->m_value;
}
