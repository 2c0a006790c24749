#ifndef ZEL_XML_XML_TREE_H
#define ZEL_XML_XML_TREE_H

// The element tree of the library's own XML reader and writer. Every markup
// item is a node: the node's data, its position in the parent's child list,
// the parent and the children, which the node owns.
//
// Trees can be arbitrarily deep (a parsed document, or one built through the
// exported functions), so nothing here recurses: deleting and copying walk
// the tree with the parent links.

#include "frame/exception.h"
#include "util/zel_list.h"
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
        s.AttachBuffer(p, len + 1);
        s.SetSize(len + 1);
    }

    CZelString<char> m_strName;   // element or attribute name; empty for the other kinds
    CZelString<char> m_strValue;  // attribute value, text, or inner text of a special node
    int m_nType;                  // node type code
    int m_nHasEnd;                // elements: 1 written with an end tag, 0 as an empty-element tag

private:
    // The arena text (if any) stays where it is, so `text` may point into it.
    template <class U> static void _Set(CZelString<char>& s, const U* text) {
        if (s.IsAttached()) s.DetachBuffer();
        Copy(s, text);
    }
};

template <class T>
class CZelTree : public T {
public:
    typedef CZelList<CZelTree*> ChildList;

    CZelTree() : _pPos(nullptr), _pParent(nullptr), _children(0), _bInArena(false) {}

    // Copies the data and every descendant.
    CZelTree(const CZelTree& other) : T(other), _pPos(nullptr), _pParent(nullptr), _children(0), _bInArena(false) {
        try {
            _CopyDescendants(other);
        } catch (...) {
            DeleteChildren();
            throw;
        }
    }

    // Copies the data only.
    CZelTree(const CZelTree& other, int)
        : T(other), _pPos(nullptr), _pParent(nullptr), _children(0), _bInArena(false) {}

    CZelTree& operator=(const CZelTree&) = delete;

    ~CZelTree() { DeleteChildren(); }

    // Destroys every descendant and empties the child list. Leaves are
    // deleted one at a time from the bottom up, so no destructor recurses.
    void DeleteChildren() {
        CZelTree* node = GetFirstChild();
        while (node) {
            while (CZelTree* child = node->GetFirstChild()) node = child;
            CZelTree* parent = node->_pParent;
            parent->_Unlink(node);
            _Destroy(node);
            node = parent == this ? GetFirstChild() : parent;
        }
    }

    CZelTree* GetParent() const { return _pParent; }

    CZelTree* GetFirstChild() const {
        _ZELPOS* pos = _children.HeadPos();
        return pos ? _children.GetAtPos(pos) : nullptr;
    }

    CZelTree* GetLastChild() const {
        _ZELPOS* pos = _children.TailPos();
        return pos ? _children.GetAtPos(pos) : nullptr;
    }

    CZelTree* GetNextSibling() const {
        if (!_pParent) return nullptr;
        _ZELPOS* pos = _pPos;
        _pParent->_children.MoveNext(pos);
        return pos ? _pParent->_children.GetAtPos(pos) : nullptr;
    }

    CZelTree* GetPrevSibling() const {
        if (!_pParent) return nullptr;
        _ZELPOS* pos = _pPos;
        _pParent->_children.MovePrev(pos);
        return pos ? _pParent->_children.GetAtPos(pos) : nullptr;
    }

    bool HasChildren() const { return _children.HeadPos() != nullptr; }

    CZelTree* NewAsFirstChild() {
        CZelTree* node = _Make("CZelTree::NewAsFirstChild");
        _AdoptFirst(node);
        return node;
    }

    CZelTree* NewAsLastChild() {
        CZelTree* node = _Make("CZelTree::NewAsLastChild");
        _AdoptLast(node);
        return node;
    }

    // A new empty last child built in `arena`; it must die before the arena
    // is released.
    CZelTree* NewAsLastChild(CZelXmlArena& arena) {
        void* memory = arena.Take(sizeof(CZelTree), alignof(CZelTree), "CZelTree::NewAsLastChild");
        CZelTree* node = new (memory) CZelTree;
        node->_bInArena = true;
        _AdoptLast(node);
        return node;
    }

    CZelTree* NewAfter() {
        if (!_pParent) ZelRaise(ZEL_E_ONE_TOP_LEVEL, "CZelTree::NewAfter");
        CZelTree* node = _Make("CZelTree::NewAfter");
        _pParent->_AdoptAfter(node, this);
        return node;
    }

    CZelTree* NewBefore() {
        if (!_pParent) ZelRaise(ZEL_E_ONE_TOP_LEVEL, "CZelTree::NewBefore");
        CZelTree* node = _Make("CZelTree::NewBefore");
        _pParent->_AdoptBefore(node, this);
        return node;
    }

    // Adopts the detached heap tree `t` as the first child. The tree this
    // node belongs to cannot be adopted into itself (-9).
    void AddAsFirstChild(CZelTree& t) {
        if (t._pParent) ZelRaise(ZEL_E_NOT_TOP_LEVEL, "CZelTree::AddAsFirstChild");
        if (_Root() == &t) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelTree::AddAsFirstChild");
        _AdoptFirst(&t);
    }

    // Adopts the detached heap tree `t` as the next sibling.
    void AddAfter(CZelTree& t) {
        if (!_pParent) ZelRaise(ZEL_E_ONE_TOP_LEVEL, "CZelTree::AddAfter");
        if (t._pParent) ZelRaise(ZEL_E_NOT_TOP_LEVEL, "CZelTree::AddAfter");
        if (_Root() == &t) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelTree::AddAfter");
        _pParent->_AdoptAfter(&t, this);
    }

    // Deep-copies `src` and every sibling that follows it, in order, as the
    // first children of this node. The copies are all made before any is
    // placed, so `src` may lie anywhere, this node's own children included.
    void CopyAsFirstChild(const CZelTree& src) {
        CZelTree run;
        _CopyRun(src, run, "CZelTree::CopyAsFirstChild");
        CZelTree* prev = nullptr;
        while (CZelTree* copy = run.GetFirstChild()) {
            run._Unlink(copy);
            if (prev)
                _AdoptAfter(copy, prev);
            else
                _AdoptFirst(copy);
            prev = copy;
        }
    }

    // Deep-copies `src` and every sibling that follows it, in order, as the
    // siblings right after this node.
    void CopyAfter(const CZelTree& src) {
        if (!_pParent) ZelRaise(ZEL_E_ONE_TOP_LEVEL, "CZelTree::CopyAfter");
        CZelTree run;
        _CopyRun(src, run, "CZelTree::CopyAfter");
        CZelTree* prev = this;
        while (CZelTree* copy = run.GetFirstChild()) {
            run._Unlink(copy);
            _pParent->_AdoptAfter(copy, prev);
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

    // Frees a node that has no children left.
    static void _Destroy(CZelTree* node) {
        if (node->_bInArena)
            node->~CZelTree();
        else
            delete node;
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
        for (const CZelTree* s = &src; s; s = s->GetNextSibling()) run._AdoptLast(_Clone(*s, function));
    }

    const CZelTree* _Root() const {
        const CZelTree* node = this;
        while (node->_pParent) node = node->_pParent;
        return node;
    }

    // The Adopt functions link a detached heap node into this node's child
    // list; when the list cannot grow the node is deleted and the failure
    // passed on.
    void _AdoptFirst(CZelTree* node) {
        try {
            _children.NewHead() = node;
        } catch (...) {
            _Destroy(node);
            throw;
        }
        _Attach(node, _children.HeadPos());
    }

    void _AdoptLast(CZelTree* node) {
        try {
            _children.NewTail() = node;
        } catch (...) {
            _Destroy(node);
            throw;
        }
        _Attach(node, _children.TailPos());
    }

    void _AdoptAfter(CZelTree* node, CZelTree* sibling) {
        _ZELPOS* pos = sibling->_pPos;
        try {
            _children.NewAfter(pos) = node;
        } catch (...) {
            _Destroy(node);
            throw;
        }
        _children.MoveNext(pos);
        _Attach(node, pos);
    }

    void _AdoptBefore(CZelTree* node, CZelTree* sibling) {
        _ZELPOS* pos = sibling->_pPos;
        try {
            _children.NewBefore(pos) = node;
        } catch (...) {
            _Destroy(node);
            throw;
        }
        _children.MovePrev(pos);
        _Attach(node, pos);
    }

    void _Attach(CZelTree* node, _ZELPOS* pos) {
        node->_pPos = pos;
        node->_pParent = this;
    }

    // Takes `child` out of the child list without deleting it.
    void _Unlink(CZelTree* child) {
        _ZELPOS* pos = child->_pPos;
        _children.DelNode(pos, 0);
        child->_pPos = nullptr;
        child->_pParent = nullptr;
    }

    // Copies the descendants of `other` below this node, walking both trees
    // side by side.
    void _CopyDescendants(const CZelTree& other) {
        const CZelTree* src = other.GetFirstChild();
        CZelTree* dst = this;
        while (src) {
            CZelTree* copy = new CZelTree(*src, 0);
            dst->_AdoptLast(copy);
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

    _ZELPOS* _pPos;         // this node's position in the parent's child list
    CZelTree* _pParent;     // null for a detached node
    ChildList _children;    // in document order; owned
    bool _bInArena;         // built in a document's arena: destroyed, not deleted
};

typedef CZelTree<CZelXmlElemData> CZelXmlTree;

#endif
