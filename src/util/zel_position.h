#ifndef ZEL_UTIL_ZEL_POSITION_H
#define ZEL_UTIL_ZEL_POSITION_H

// What every position the library hands out (_ZELPOS*) points at: the
// header of a node of a list, a keyed list or an XML document. The three
// families share one C type, so a caller may pass a position of one family
// to another: the header is the one part of a node that every position
// has, and an owner check reads nothing else.

#include "zel/zel_util.h"

struct CZelPosNode {
    explicit CZelPosNode(const void* owner) : m_pPosOwner(owner) {}

    // The list or keyed list that holds the node (null for a node of none),
    // or the tag of a family whose nodes change owners (XML nodes).
    const void* m_pPosOwner;
};

inline _ZELPOS* ZelToPos(CZelPosNode* node) { return reinterpret_cast<_ZELPOS*>(node); }
inline CZelPosNode* ZelPosNode(_ZELPOS* pos) { return reinterpret_cast<CZelPosNode*>(pos); }

// True when `pos` is a node of `owner`; reads only the header.
inline bool ZelPosOwnedBy(_ZELPOS* pos, const void* owner) {
    return pos && ZelPosNode(pos)->m_pPosOwner == owner;
}

#endif
