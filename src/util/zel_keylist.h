#ifndef ZEL_UTIL_ZEL_KEYLIST_H
#define ZEL_UTIL_ZEL_KEYLIST_H

// CZelKeyList<K, KArg, V, VArg>: the library's ordered map with unique keys,
// a red-black tree walked in key order with _ZELPOS positions. The
// rebalancing code works on the non-template CZelKeyListNodeBase and is
// shared by every instantiation (zel_keylist.cpp). Nodes are relinked, never
// copied, so a position stays valid until its own entry is deleted. A
// position (_ZELPOS*) is the address of the node's position header
// (util/zel_position.h), which names the list that holds it; NodeOf and
// PosOf convert between the two.
//
// No operation locks by itself. A list built with `withLock` owns a critical
// section that its users take with Lock/Unlock around a series of operations.

#include <cstring>
#include <new>
#include <utility>

#include "frame/exception.h"
#include "util/zel_lock.h"
#include "util/zel_position.h"
#include "util/zel_string.h"
#include "zel/zel_sys.h"
#include "zel/zel_util.h"

enum { ZEL_KL_BLACK = 0, ZEL_KL_RED = 1 };

class CZelKeyListNodeBase : public CZelPosNode {
public:
    // A node of `owner` whose links all point at `sentinel`.
    CZelKeyListNodeBase(CZelKeyListNodeBase* sentinel, int colour, const void* owner = nullptr)
        : CZelPosNode(owner), m_nColour(colour), m_pSentinel(sentinel), m_pParent(sentinel), m_pLeft(sentinel),
          m_pRight(sentinel) {}
    // The sentinel itself: black, every link pointing at itself, of no list.
    CZelKeyListNodeBase()
        : CZelPosNode(nullptr), m_nColour(ZEL_KL_BLACK), m_pSentinel(this), m_pParent(this), m_pLeft(this),
          m_pRight(this) {}
    CZelKeyListNodeBase(const CZelKeyListNodeBase&) = delete;
    CZelKeyListNodeBase& operator=(const CZelKeyListNodeBase&) = delete;
    virtual ~CZelKeyListNodeBase();

    // In-order neighbours; null at the ends.
    CZelKeyListNodeBase* Next() const;
    CZelKeyListNodeBase* Prev() const;
    bool IsChild() const { return m_pParent != m_pSentinel; }
    bool IsLeftChild() const { return IsChild() && m_pParent->m_pLeft == this; }
    bool IsRightChild() const { return IsChild() && m_pParent->m_pRight == this; }

    int m_nColour;  // ZEL_KL_BLACK or ZEL_KL_RED
    CZelKeyListNodeBase* m_pSentinel;
    CZelKeyListNodeBase* m_pParent;
    CZelKeyListNodeBase* m_pLeft;
    CZelKeyListNodeBase* m_pRight;
};

// The shared red-black core. `root` is the tree's root link (the sentinel
// when empty).
void ZelKeyListRotateLeft(CZelKeyListNodeBase*& root, CZelKeyListNodeBase* sentinel, CZelKeyListNodeBase* x);
void ZelKeyListRotateRight(CZelKeyListNodeBase*& root, CZelKeyListNodeBase* sentinel, CZelKeyListNodeBase* x);
void ZelKeyListFixInsert(CZelKeyListNodeBase*& root, CZelKeyListNodeBase* sentinel, CZelKeyListNodeBase* x);
// Unlinks `z`, rebalances and destroys `z`.
void ZelKeyListDelAt(CZelKeyListNodeBase*& root, CZelKeyListNodeBase* sentinel, CZelKeyListNodeBase* z);
void ZelKeyListFixDelete(CZelKeyListNodeBase*& root, CZelKeyListNodeBase* sentinel, CZelKeyListNodeBase* x);
// Destroys every node without recursion; `root` becomes the sentinel.
void ZelKeyListEmpty(CZelKeyListNodeBase*& root, CZelKeyListNodeBase* sentinel);
// The leftmost (rightmost) node under `node`, or null for the sentinel.
CZelKeyListNodeBase* ZelKeyListFirst(CZelKeyListNodeBase* node, CZelKeyListNodeBase* sentinel);
CZelKeyListNodeBase* ZelKeyListLast(CZelKeyListNodeBase* node, CZelKeyListNodeBase* sentinel);

// How keys are compared: integers by signed value, anything else by its `<`.
// Compare gives 0 when the node's key equals `key`, -1 when the node's key is
// greater, 1 when it is smaller.
template <class K, class KArg>
struct CZelKeyTraits {
    static bool IsValid(const KArg&) { return true; }
    static int Compare(const KArg& key, const K& nodeKey) {
        if (nodeKey < key) return 1;
        if (key < nodeKey) return -1;
        return 0;
    }
};

// Text keys: C library byte order (strcmp), never null.
template <>
struct CZelKeyTraits<CZelString<char>, const char*> {
    static bool IsValid(const char* key) { return key != nullptr; }
    static int Compare(const char* key, const CZelString<char>& nodeKey) {
        int c = std::strcmp(nodeKey.GetPtr(), key);
        return c == 0 ? 0 : (c > 0 ? -1 : 1);
    }
};

template <class K, class KArg, class V, class VArg> class CZelKeyList;

template <class K, class KArg, class V, class VArg>
class CZelKeyListNode : public CZelKeyListNodeBase {
public:
    typedef CZelKeyList<K, KArg, V, VArg> List;

    // A red node of `owner`; the value is default-constructed or built from
    // `args`.
    template <class... A>
    CZelKeyListNode(CZelKeyListNodeBase* sentinel, KArg key, const List* owner, A&&... args)
        : CZelKeyListNodeBase(sentinel, ZEL_KL_RED, owner), m_value(std::forward<A>(args)...), m_key(key) {}
    ~CZelKeyListNode() override {}

    V m_value;
    K m_key;
};

template <class K, class KArg, class V, class VArg>
class CZelKeyList {
public:
    typedef CZelKeyListNode<K, KArg, V, VArg> Node;
    typedef CZelKeyTraits<K, KArg> Traits;

    explicit CZelKeyList(int withLock = 0)
        : _pRoot(nullptr), _sentinel(), _pSentinel(&_sentinel), _nCount(0), _lock(withLock, "CZelKeyList<>::CZelKeyList") {
        _pRoot = _pSentinel;
    }

    // A new list (with a lock when the other has one) holding copies of the
    // other's entries.
    CZelKeyList(const CZelKeyList& other) : CZelKeyList(other.HasLock()) {
        *this = other;  // the delegated constructor has finished: a failure here runs the destructor
    }

    // Adds every entry of `other` in key order; an existing entry keeps its
    // value; nothing is removed first.
    CZelKeyList& operator=(const CZelKeyList& other) {
        if (this == &other) return *this;
        int result;
        for (CZelKeyListNodeBase* n = ZelKeyListFirst(other._pRoot, other._pSentinel); n; n = n->Next()) {
            const Node* node = static_cast<const Node*>(n);
            NewEntry(_KeyArg(node->m_key), node->m_value, result);
        }
        return *this;
    }

    ~CZelKeyList() { Empty(); }

    int CompareKeys(KArg key, const CZelKeyListNodeBase& node) const {
        return Traits::Compare(key, static_cast<const Node&>(node).m_key);
    }

    // 0 with `pos` on the entry when found; else -1 or 1 with `pos` on the
    // last entry visited (the key belongs to its left or right), or -2 with
    // `pos` null when the list is empty. A null text key gives -8.
    int Lookup(KArg key, _ZELPOS*& pos) const {
        if (!Traits::IsValid(key)) ZelRaise(ZEL_E_NULL_ARGUMENT, "CZelKeyList<>::Lookup");
        int result = -2;
        pos = nullptr;
        CZelKeyListNodeBase* node = _pRoot;
        while (node != _pSentinel) {
            pos = _ToPos(node);
            int c = CompareKeys(key, *node);
            if (c == 0) return 0;
            if (c < 0) {
                node = node->m_pLeft;
                result = -1;
            } else {
                node = node->m_pRight;
                result = 1;
            }
        }
        return result;
    }

    // The value under `key`, made (default-constructed) when there was none;
    // `result` is 0 when the key existed, not 0 when the entry is new.
    V& NewEntry(KArg key, int& result) {
        _ZELPOS* pos;
        result = Lookup(key, pos);
        if (result == 0) return _Node(pos)->m_value;
        return NewAt(key, _FromPos(pos), result)->m_value;
    }

    // As above, a new entry receiving `value`; an existing entry keeps its own.
    V& NewEntry(KArg key, VArg value, int& result) {
        _ZELPOS* pos;
        result = Lookup(key, pos);
        if (result == 0) return _Node(pos)->m_value;
        return NewAt(key, _FromPos(pos), result, value)->m_value;
    }

    // Links a new red node with `key` under `parent` (side -2: as the root,
    // -1: left child, otherwise right child) and rebalances.
    template <class... A>
    Node* NewAt(KArg key, CZelKeyListNodeBase* parent, int side, A&&... valueArgs) {
        Node* node = new (std::nothrow) Node(_pSentinel, key, this, std::forward<A>(valueArgs)...);
        if (!node) ZelRaise(ZEL_E_NO_MEMORY, "CZelKeyList<>::NewAt");
        if (side == -2 || !parent) {
            _pRoot = node;
        } else {
            node->m_pParent = parent;
            if (side == -1) parent->m_pLeft = node;
            else parent->m_pRight = node;
        }
        ZelKeyListFixInsert(_pRoot, _pSentinel, node);
        ++_nCount;
        return node;
    }

    _ZELPOS* FirstPos() const { return _ToPos(ZelKeyListFirst(_pRoot, _pSentinel)); }
    _ZELPOS* LastPos() const { return _ToPos(ZelKeyListLast(_pRoot, _pSentinel)); }

    V& GetAt(_ZELPOS* pos) { return _Checked(pos, "CZelKeyList<>::GetAt")->m_value; }
    const V& GetAt(_ZELPOS* pos) const { return _Checked(pos, "CZelKeyList<>::GetAt")->m_value; }
    const K& GetKeyAt(_ZELPOS* pos) const { return _Checked(pos, "CZelKeyList<>::GetKeyAt")->m_key; }

    // The value at `pos`; `pos` moves to the next larger (smaller) key, null
    // past the end.
    V& GetNext(_ZELPOS*& pos) {
        Node* node = _Checked(pos, "CZelKeyList<>::GetNext");
        pos = _ToPos(node->Next());
        return node->m_value;
    }
    const V& GetNext(_ZELPOS*& pos) const {
        Node* node = _Checked(pos, "CZelKeyList<>::GetNext");
        pos = _ToPos(node->Next());
        return node->m_value;
    }
    V& GetPrev(_ZELPOS*& pos) {
        Node* node = _Checked(pos, "CZelKeyList<>::GetPrev");
        pos = _ToPos(node->Prev());
        return node->m_value;
    }
    const V& GetPrev(_ZELPOS*& pos) const {
        Node* node = _Checked(pos, "CZelKeyList<>::GetPrev");
        pos = _ToPos(node->Prev());
        return node->m_value;
    }

    unsigned GetCount() const { return _nCount; }

    // Removes and destroys the entry at `pos` and clears `pos`; a null
    // position is left alone, another list's entry gives -9.
    void DelAt(_ZELPOS*& pos) {
        if (!pos) return;
        Node* node = _Checked(pos, "CZelKeyList<>::DelAt");
        ZelKeyListDelAt(_pRoot, _pSentinel, node);
        --_nCount;
        pos = nullptr;
    }

    void Empty() {
        ZelKeyListEmpty(_pRoot, _pSentinel);
        _nCount = 0;
    }

    void Lock() { _lock.Lock(); }
    void Unlock() { _lock.Unlock(); }
    bool HasLock() const { return _lock.HasLock(); }

    // 0 for an entry of this list, -8 for null, -9 for anything else (an
    // entry of another list or a node of another family: only the position
    // header is read). The sentinel belongs to no list.
    int _CheckValidPos(_ZELPOS* pos) const {
        if (!pos) return ZEL_E_NULL_ARGUMENT;
        if (!ZelPosOwnedBy(pos, this)) return ZEL_E_INVALID_ARGUMENT;
        return 0;
    }

    // The node of a position of this list and back (null stays null).
    static CZelKeyListNodeBase* NodeOf(_ZELPOS* pos) { return _FromPos(pos); }
    static _ZELPOS* PosOf(CZelKeyListNodeBase* node) { return _ToPos(node); }

    // The root link, for checks of the tree's shape.
    const CZelKeyListNodeBase* _GetRoot() const { return _pRoot; }
    const CZelKeyListNodeBase* _GetSentinel() const { return _pSentinel; }

private:
    static _ZELPOS* _ToPos(CZelKeyListNodeBase* node) { return node ? ZelToPos(node) : nullptr; }
    static CZelKeyListNodeBase* _FromPos(_ZELPOS* pos) {
        return pos ? static_cast<CZelKeyListNodeBase*>(ZelPosNode(pos)) : nullptr;
    }
    static Node* _Node(_ZELPOS* pos) { return static_cast<Node*>(_FromPos(pos)); }
    static KArg _KeyArg(const K& key) {
        if constexpr (std::is_same<K, CZelString<char>>::value) return key.GetPtr();
        else return key;
    }

    Node* _Checked(_ZELPOS* pos, const char* function) const {
        int rc = _CheckValidPos(pos);
        if (rc) ZelRaise(rc, function);
        return _Node(pos);
    }

    CZelKeyListNodeBase* _pRoot;
    CZelKeyListNodeBase _sentinel;
    CZelKeyListNodeBase* _pSentinel;
    unsigned _nCount;
    CZelOptionalLock _lock;
};

// The instantiations behind the exported families.
typedef CZelKeyList<int, int, void*, void*> CZelIntKeyList;
typedef CZelKeyList<CZelString<char>, const char*, void*, void*> CZelStrKeyList;

#endif
