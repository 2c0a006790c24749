#ifndef ZEL_UTIL_ZEL_LIST_H
#define ZEL_UTIL_ZEL_LIST_H

// CZelList<T>: the library's doubly linked list. Nodes hold their element by
// value; a position (_ZELPOS*) is the address of the node's position header
// (util/zel_position.h), which names the list that holds it. Lists of
// pointers never free what the pointers designate.
//
// No operation locks by itself. A list built with `withLock` owns a critical
// section that its users take with Lock/Unlock around a series of operations.

#include <new>
#include <utility>

#include "frame/exception.h"
#include "util/zel_lock.h"
#include "util/zel_position.h"
#include "zel/zel_sys.h"
#include "zel/zel_util.h"

template <class T> class CZelList;

template <class T>
class CZelListNode : public CZelPosNode {
public:
    // Element constructed from `args` (default-constructed without any); both
    // links null.
    template <class... A>
    explicit CZelListNode(const CZelList<T>* owner, A&&... args)
        : CZelPosNode(owner), m_element(std::forward<A>(args)...), _pPrev(nullptr), _pNext(nullptr) {}

    CZelListNode(const CZelListNode&) = delete;
    CZelListNode& operator=(const CZelListNode&) = delete;

    // Unlinks the node from its neighbours; the element dies with it.
    ~CZelListNode() {
        if (_pPrev) _pPrev->_pNext = _pNext;
        if (_pNext) _pNext->_pPrev = _pPrev;
    }

    // A node of the same owner linked in just before (after) this one.
    template <class... A>
    CZelListNode* NewBefore(A&&... args) {
        CZelListNode* node = _Make("CZelListNode<>::NewBefore", std::forward<A>(args)...);
        node->_pPrev = _pPrev;
        node->_pNext = this;
        _pPrev = node;
        if (node->_pPrev) node->_pPrev->_pNext = node;
        return node;
    }
    template <class... A>
    CZelListNode* NewAfter(A&&... args) {
        CZelListNode* node = _Make("CZelListNode<>::NewAfter", std::forward<A>(args)...);
        node->_pNext = _pNext;
        node->_pPrev = this;
        _pNext = node;
        if (node->_pNext) node->_pNext->_pPrev = node;
        return node;
    }

    CZelListNode* Next() const { return _pNext; }
    CZelListNode* Prev() const { return _pPrev; }
    bool IsFirst() const { return _pPrev == nullptr; }
    bool IsLast() const { return _pNext == nullptr; }
    bool InList(const CZelList<T>* list) const { return m_pPosOwner == list; }

    _ZELPOS* Pos() { return ZelToPos(this); }
    // The position of `node`, null for null, and back.
    static _ZELPOS* PosOf(CZelListNode* node) { return node ? ZelToPos(node) : nullptr; }
    static CZelListNode* FromPos(_ZELPOS* pos) { return static_cast<CZelListNode*>(ZelPosNode(pos)); }

    T m_element;

    template <class... A>
    CZelListNode* _Make(const char* function, A&&... args) const {
        CZelListNode* node =
            new (std::nothrow) CZelListNode(static_cast<const CZelList<T>*>(m_pPosOwner), std::forward<A>(args)...);
        if (!node) ZelRaise(ZEL_E_NO_MEMORY, function);
        return node;
    }

private:
    CZelListNode* _pPrev;
    CZelListNode* _pNext;
};

template <class T>
class CZelList {
public:
    typedef CZelListNode<T> Node;

    explicit CZelList(int withLock = 0)
        : _pHead(nullptr), _pTail(nullptr), _lock(withLock, "CZelList<>::CZelList"), _nCount(0) {}

    CZelList(const CZelList&) = delete;
    CZelList& operator=(const CZelList&) = delete;

    ~CZelList() { Empty(); }

    // A new first (last) element, default-constructed or built from `args`;
    // the caller fills it in through the returned reference.
    template <class... A>
    T& NewHead(A&&... args) {
        Node* node;
        if (_pHead) {
            node = _pHead->NewBefore(std::forward<A>(args)...);
        } else {
            node = new (std::nothrow) Node(this, std::forward<A>(args)...);
            if (!node) ZelRaise(ZEL_E_NO_MEMORY, "CZelList<>::NewHead");
            _pTail = node;
        }
        _pHead = node;
        ++_nCount;
        return node->m_element;
    }
    template <class... A>
    T& NewTail(A&&... args) {
        Node* node;
        if (_pTail) {
            node = _pTail->NewAfter(std::forward<A>(args)...);
        } else {
            node = new (std::nothrow) Node(this, std::forward<A>(args)...);
            if (!node) ZelRaise(ZEL_E_NO_MEMORY, "CZelList<>::NewTail");
            _pHead = node;
        }
        _pTail = node;
        ++_nCount;
        return node->m_element;
    }

    // A new element just before (after) a valid position.
    template <class... A>
    T& NewBefore(_ZELPOS* pos, A&&... args) {
        Node* at = _Checked(pos, "CZelList<>::NewBefore");
        Node* node = at->NewBefore(std::forward<A>(args)...);
        if (node->IsFirst()) _pHead = node;
        ++_nCount;
        return node->m_element;
    }
    template <class... A>
    T& NewAfter(_ZELPOS* pos, A&&... args) {
        Node* at = _Checked(pos, "CZelList<>::NewAfter");
        Node* node = at->NewAfter(std::forward<A>(args)...);
        if (node->IsLast()) _pTail = node;
        ++_nCount;
        return node->m_element;
    }

    _ZELPOS* HeadPos() const { return Node::PosOf(_pHead); }
    _ZELPOS* TailPos() const { return Node::PosOf(_pTail); }
    unsigned GetCount() const { return _nCount; }
    bool IsEmpty() const { return _nCount == 0; }

    T& GetAtPos(_ZELPOS* pos) { return _Checked(pos, "CZelList<>::GetAtPos")->m_element; }
    const T& GetAtPos(_ZELPOS* pos) const { return _Checked(pos, "CZelList<>::GetAtPos")->m_element; }

    // The element at `pos`; `pos` moves to the next (previous) node, null
    // past the end.
    T& GetNext(_ZELPOS*& pos) {
        Node* node = _Checked(pos, "CZelList<>::GetNext");
        pos = Node::PosOf(node->Next());
        return node->m_element;
    }
    const T& GetNext(_ZELPOS*& pos) const {
        Node* node = _Checked(pos, "CZelList<>::GetNext");
        pos = Node::PosOf(node->Next());
        return node->m_element;
    }
    T& GetPrev(_ZELPOS*& pos) {
        Node* node = _Checked(pos, "CZelList<>::GetPrev");
        pos = Node::PosOf(node->Prev());
        return node->m_element;
    }
    const T& GetPrev(_ZELPOS*& pos) const {
        Node* node = _Checked(pos, "CZelList<>::GetPrev");
        pos = Node::PosOf(node->Prev());
        return node->m_element;
    }
    void MoveNext(_ZELPOS*& pos) const { pos = Node::PosOf(_Checked(pos, "CZelList<>::MoveNext")->Next()); }
    void MovePrev(_ZELPOS*& pos) const { pos = Node::PosOf(_Checked(pos, "CZelList<>::MovePrev")->Prev()); }

    // Deletes the node at `pos` (and its element); `pos` moves to the node
    // after it, or before it when `toPrev` is not 0.
    void DelNode(_ZELPOS*& pos, int toPrev = 0) {
        Node* node = _Checked(pos, "CZelList<>::DelNode");
        if (node == _pHead) _pHead = node->Next();
        if (node == _pTail) _pTail = node->Prev();
        pos = Node::PosOf(toPrev ? node->Prev() : node->Next());
        --_nCount;
        delete node;
    }

    // Deletes every node; earlier positions must not be used again.
    void Empty() {
        Node* node = _pHead;
        _pHead = _pTail = nullptr;
        _nCount = 0;
        while (node) {
            Node* next = node->Next();
            delete node;
            node = next;
        }
    }

    void Lock() { _lock.Lock(); }
    void Unlock() { _lock.Unlock(); }
    bool HasLock() const { return _lock.HasLock(); }

    // 0 for a position of this list, -8 for null, -9 for a node of another
    // list or of another family (only the position header is read).
    int _CheckValidPos(_ZELPOS* pos) const {
        if (!pos) return ZEL_E_NULL_ARGUMENT;
        if (!ZelPosOwnedBy(pos, this)) return ZEL_E_INVALID_ARGUMENT;
        return 0;
    }

private:
    Node* _Checked(_ZELPOS* pos, const char* function) const {
        int rc = _CheckValidPos(pos);
        if (rc) ZelRaise(rc, function);
        return Node::FromPos(pos);
    }

    Node* _pHead;
    Node* _pTail;
    CZelOptionalLock _lock;
    unsigned _nCount;
};

#endif
