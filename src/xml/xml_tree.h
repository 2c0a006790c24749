#ifndef ZEL_XML_XML_TREE_H
#define ZEL_XML_XML_TREE_H

// The element tree of the library's own XML reader and writer. Every markup
// item is a node: the node's data, its parent and its children, which the
// node owns. The children are linked through the nodes themselves (first
// child, previous and next sibling), so a node costs one allocation, or a
// piece of a document's arena when a parse builds it.
//
// Trees can be arbitrarily deep (a parsed document, or one built through the
// exported functions), so nothing here recurses: deleting and copying walk
// the tree with the parent links.

#include "frame/exception.h"
#include "util/zel_position.h"
#include "util/zel_string.h"
#include "xml/xml_arena.h"

#include <cstring>
#include <new>

// Node type codes.
enum {
    ZEL_XMLNODE_COMMENT = 0,
    ZEL_XMLNODE_ELEMENT = 1,
    ZEL_XMLNODE_TEXT = 2,
    ZEL_XMLNODE_ATTRIBUTE = 3,
    ZEL_XMLNODE_DECL = 4,
    ZEL_XMLNODE_DOCTYPE = 5
};

// The data of one node. A parse keeps the names and values it reads in the
// document's arena, attached to the strings; such a string cannot grow, so
// names and values are changed through SetName and SetValue.
class CZelXmlElemData {
public:
    CZelXmlElemData() : m_nType(ZEL_XMLNODE_ELEMENT), m_nHasEnd(1) {}

    // Copies `text` of either width (null empties the field).
    template <class U> void SetName(const U* text) { _Set(m_strName, text); }
    template <class U> void SetValue(const U* text) { _Set(m_strValue, text); }

    // Makes `s` the `len` characters at `text`, kept in `arena`.
    static void SetIn(CZelString<char>& s, const char* text, unsigned len, CZelXmlArena& arena) {
        char* p = static_cast<char*>(arena.Take(static_cast<size_t>(len) + 1, 1, "CZelXml::_Parse"));
        std::memcpy(p, text, len);
        p[len] = 0;
        _Attach(s, p, len + 1);
    }

    // Makes both fields empty texts in the two zero bytes at `zeros`, which
    // outlive the fields, so that reading them never makes them take memory
    // of their own.
    void EmptyIn(char* zeros) {
        zeros[0] = zeros[1] = 0;
        _Attach(m_strName, zeros, 1);
        _Attach(m_strValue, zeros + 1, 1);
    }

    CZelString<char> m_strName;   // element or attribute name; empty for the other kinds
    CZelString<char> m_strValue;  // attribute value, text, or inner text of a special node
    int m_nType;                  // node type code
    int m_nHasEnd;                // elements: 1 written with an end tag, 0 as an empty-element tag

private:
    // `size` bytes at `p`, the terminator included, become the text of `s`.
    // An attached text is measured whenever it is asked for, so setting the
    // used count is all that is left to do.
    static void _Attach(CZelString<char>& s, char* p, unsigned size) {
        s.AttachBuffer(p, size);
        s.CZelAllocator<char>::SetSize(size, nullptr);
    }

    // The arena text (if any) stays where it is, so `text` may point into it.
    template <class U> static void _Set(CZelString<char>& s, const U* text) {
        if (s.IsAttached()) s.DetachBuffer();
        Copy(s, text);
    }
};

// The position tag of every tree node. Nodes move between documents, so a
// node's position header names its family, not its owner.
inline const char kZelTreePosTag = 0;

// A node is also a position (_ZELPOS*) and a ZELXMLELEM handle: its
// position header comes first.
template <class T>
class CZelTree : public CZelPosNode, public T {
public:
    CZelTree()
        : CZelPosNode(&kZelTreePosTag), _pParent(nullptr), _pFirst(nullptr), _pPrev(nullptr), _pNext(nullptr),
          _bInArena(false), _bClean(false) {}

    // Copies the data and every descendant.
    CZelTree(const CZelTree& other)
        : CZelPosNode(&kZelTreePosTag), T(other), _pParent(nullptr), _pFirst(nullptr), _pPrev(nullptr),
          _pNext(nullptr), _bInArena(false), _bClean(false) {
        try {
            _CopyDescendants(other);
        } catch (...) {
            DeleteChildren();
            throw;
        }
    }

    // Copies the data only.
    CZelTree(const CZelTree& other, int)
        : CZelPosNode(&kZelTreePosTag), T(other), _pParent(nullptr), _pFirst(nullptr), _pPrev(nullptr),
          _pNext(nullptr), _bInArena(false), _bClean(false) {}

    // True when `pos` is a tree node (of any document); reads only the
    // position header.
    static bool IsNodePos(_ZELPOS* pos) { return ZelPosOwnedBy(pos, &kZelTreePosTag); }

    CZelTree& operator=(const CZelTree&) = delete;

    ~CZelTree() { DeleteChildren(); }

    // Destroys every descendant and empties the child list. The walk goes
    // down through the children and comes back up through the parent links
    // (each node's children go before the node), so nothing recurses. A
    // clean arena subtree owns nothing outside its arena and is passed over
    // whole: its memory goes with the arena.
    void DeleteChildren() {
        CZelTree* node = _pFirst;
        _pFirst = nullptr;
        while (node) {
            if (CZelTree* child = node->_bClean ? nullptr : node->_pFirst) {
                node->_pFirst = nullptr;
                node = child;
                continue;
            }
            CZelTree* next = node->_pNext;
            CZelTree* up = node->_pParent;
            _Destroy(node);
            node = next ? next : up != this ? up : nullptr;
        }
    }

    CZelTree* GetParent() const { return _pParent; }
    CZelTree* GetFirstChild() const { return _pFirst; }
    // The first child's previous link is the last child.
    CZelTree* GetLastChild() const { return _pFirst ? _pFirst->_pPrev : nullptr; }
    CZelTree* GetNextSibling() const { return _pNext; }
    CZelTree* GetPrevSibling() const { return _pParent && _pParent->_pFirst != this ? _pPrev : nullptr; }
    bool HasChildren() const { return _pFirst != nullptr; }

    // Name and value changes go through the node, which then holds memory
    // outside any arena (see _Soil).
    template <class U> void SetName(const U* text) {
        _Soil();
        T::SetName(text);
    }
    template <class U> void SetValue(const U* text) {
        _Soil();
        T::SetValue(text);
    }

    CZelTree* NewAsFirstChild() {
        CZelTree* node = _Make("CZelTree::NewAsFirstChild");
        _Soil();
        _LinkFirst(node);
        return node;
    }

    CZelTree* NewAsLastChild() {
        CZelTree* node = _Make("CZelTree::NewAsLastChild");
        _Soil();
        _LinkLast(node);
        return node;
    }

    // A new empty last child built in `arena`; it must die before the arena
    // is rewound or released. Its empty name and value are kept in the node
    // itself, so that it takes no memory from anywhere else unless it is
    // changed through the functions that mark it.
    CZelTree* NewAsLastChild(CZelXmlArena& arena) {
        void* memory = arena.Take(sizeof(CZelTree), alignof(CZelTree), "CZelTree::NewAsLastChild");
        CZelTree* node = new (memory) CZelTree;
        node->EmptyIn(node->_aEmpty);
        node->_bInArena = true;
        node->_bClean = true;
        _LinkLast(node);
        return node;
    }

    CZelTree* NewAfter() {
        if (!_pParent) ZelRaise(ZEL_E_ONE_TOP_LEVEL, "CZelTree::NewAfter");
        CZelTree* node = _Make("CZelTree::NewAfter");
        _pParent->_Soil();
        _pParent->_LinkAfter(node, this);
        return node;
    }

    CZelTree* NewBefore() {
        if (!_pParent) ZelRaise(ZEL_E_ONE_TOP_LEVEL, "CZelTree::NewBefore");
        CZelTree* node = _Make("CZelTree::NewBefore");
        _pParent->_Soil();
        _pParent->_LinkBefore(node, this);
        return node;
    }

    // Adopts the detached heap tree `t` as the first child. The tree this
    // node belongs to cannot be adopted into itself (-9).
    void AddAsFirstChild(CZelTree& t) {
        if (t._pParent) ZelRaise(ZEL_E_NOT_TOP_LEVEL, "CZelTree::AddAsFirstChild");
        if (_Root() == &t) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelTree::AddAsFirstChild");
        _Soil();
        _LinkFirst(&t);
    }

    // Adopts the detached heap tree `t` as the next sibling.
    void AddAfter(CZelTree& t) {
        if (!_pParent) ZelRaise(ZEL_E_ONE_TOP_LEVEL, "CZelTree::AddAfter");
        if (t._pParent) ZelRaise(ZEL_E_NOT_TOP_LEVEL, "CZelTree::AddAfter");
        if (_Root() == &t) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelTree::AddAfter");
        _pParent->_Soil();
        _pParent->_LinkAfter(&t, this);
    }

    // Deep-copies `src` and every sibling that follows it, in order, as the
    // first children of this node. The copies are all made before any is
    // placed, so `src` may lie anywhere, this node's own children included.
    void CopyAsFirstChild(const CZelTree& src) {
        CZelTree run;
        _CopyRun(src, run, "CZelTree::CopyAsFirstChild");
        _Soil();
        CZelTree* prev = nullptr;
        while (CZelTree* copy = run.GetFirstChild()) {
            run._Unlink(copy);
            if (prev)
                _LinkAfter(copy, prev);
            else
                _LinkFirst(copy);
            prev = copy;
        }
    }

    // Deep-copies `src` and every sibling that follows it, in order, as the
    // siblings right after this node.
    void CopyAfter(const CZelTree& src) {
        if (!_pParent) ZelRaise(ZEL_E_ONE_TOP_LEVEL, "CZelTree::CopyAfter");
        CZelTree run;
        _CopyRun(src, run, "CZelTree::CopyAfter");
        _pParent->_Soil();
        CZelTree* prev = this;
        while (CZelTree* copy = run.GetFirstChild()) {
            run._Unlink(copy);
            _pParent->_LinkAfter(copy, prev);
            prev = copy;
        }
    }

    // Pre-order walk: the next node after `node` below `top` (null at the end);
    // with `enter` false the children of `node` are passed over.
    static CZelTree* NextInWalk(CZelTree* node, const CZelTree* top, bool enter) {
        if (enter) {
            if (CZelTree* child = node->GetFirstChild()) return child;
        }
        while (node != top) {
            if (CZelTree* next = node->GetNextSibling()) return next;
            node = node->_pParent;
        }
        return nullptr;
    }

private:
    static CZelTree* _Make(const char* function) {
        CZelTree* node = new (std::nothrow) CZelTree;
        if (!node) ZelRaise(ZEL_E_NO_MEMORY, function);
        return node;
    }

    // Frees a node whose children are gone; a clean arena node has nothing
    // to free.
    static void _Destroy(CZelTree* node) {
        if (node->_bClean) return;
        if (node->_bInArena)
            node->~CZelTree();
        else
            delete node;
    }

    // Marks this node and its clean ancestors: something at or below them now
    // holds memory outside the arena, so deleting must visit them. Every
    // ancestor of a marked node is marked, so the climb stops at the first.
    void _Soil() {
        for (CZelTree* node = this; node && node->_bClean; node = node->_pParent) node->_bClean = false;
    }

    static CZelTree* _Clone(const CZelTree& src, const char* function) {
        try {
            return new CZelTree(src);
        } catch (const std::bad_alloc&) {
            ZelRaise(ZEL_E_NO_MEMORY, function);
        }
    }

    // Deep copies of `src` and its following siblings as the children of the
    // detached holder `run`.
    static void _CopyRun(const CZelTree& src, CZelTree& run, const char* function) {
        for (const CZelTree* s = &src; s; s = s->GetNextSibling()) run._LinkLast(_Clone(*s, function));
    }

    const CZelTree* _Root() const {
        const CZelTree* node = this;
        while (node->_pParent) node = node->_pParent;
        return node;
    }

    // The Link functions put a detached node into this node's child list.
    void _LinkFirst(CZelTree* node) {
        node->_pParent = this;
        if (_pFirst) {
            node->_pPrev = _pFirst->_pPrev;
            _pFirst->_pPrev = node;
        } else {
            node->_pPrev = node;
        }
        node->_pNext = _pFirst;
        _pFirst = node;
    }

    void _LinkLast(CZelTree* node) {
        node->_pParent = this;
        node->_pNext = nullptr;
        if (_pFirst) {
            CZelTree* last = _pFirst->_pPrev;
            last->_pNext = node;
            node->_pPrev = last;
            _pFirst->_pPrev = node;
        } else {
            node->_pPrev = node;
            _pFirst = node;
        }
    }

    void _LinkAfter(CZelTree* node, CZelTree* sibling) {
        if (!sibling->_pNext) {
            _LinkLast(node);
            return;
        }
        node->_pParent = this;
        node->_pPrev = sibling;
        node->_pNext = sibling->_pNext;
        sibling->_pNext->_pPrev = node;
        sibling->_pNext = node;
    }

    void _LinkBefore(CZelTree* node, CZelTree* sibling) {
        if (sibling == _pFirst) {
            _LinkFirst(node);
            return;
        }
        node->_pParent = this;
        node->_pNext = sibling;
        node->_pPrev = sibling->_pPrev;
        sibling->_pPrev->_pNext = node;
        sibling->_pPrev = node;
    }

    // Takes `child` out of the child list without deleting it.
    void _Unlink(CZelTree* child) {
        CZelTree* next = child->_pNext;
        if (child == _pFirst) {
            _pFirst = next;
            if (next) next->_pPrev = child->_pPrev;
        } else {
            child->_pPrev->_pNext = next;
            (next ? next : _pFirst)->_pPrev = child->_pPrev;
        }
        child->_pParent = child->_pPrev = child->_pNext = nullptr;
    }

    // Copies the descendants of `other` below this node, walking both trees
    // side by side.
    void _CopyDescendants(const CZelTree& other) {
        const CZelTree* src = other.GetFirstChild();
        CZelTree* dst = this;
        while (src) {
            CZelTree* copy = new CZelTree(*src, 0);
            dst->_LinkLast(copy);
            if (const CZelTree* child = src->GetFirstChild()) {
                src = child;
                dst = copy;
                continue;
            }
            for (;;) {
                if (const CZelTree* next = src->GetNextSibling()) {
                    src = next;
                    break;
                }
                src = src->_pParent;
                if (src == &other) return;
                dst = dst->_pParent;
            }
        }
    }

    CZelTree* _pParent;  // null for a detached node
    CZelTree* _pFirst;   // first child; the children are in document order and owned
    CZelTree* _pPrev;    // previous sibling; the first child's is the last child
    CZelTree* _pNext;    // next sibling, null for the last
    bool _bInArena;      // built in a document's arena: destroyed, not deleted
    // Built in the arena, and neither this node nor any below it holds memory
    // from anywhere else.
    bool _bClean;
    char _aEmpty[2];  // the empty name and value of a node built in an arena
};

typedef CZelTree<CZelXmlElemData> CZelXmlTree;

#endif
