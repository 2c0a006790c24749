// The red-black core shared by every keyed list. All absent children and the
// root's parent are the tree's sentinel, which is black.

#include "util/zel_keylist.h"

// Keeps a binary tree of linked nodes balanced and walks it in order. No keys are compared here:
// the caller links a new node at its sorted place and then runs the insert fix-up, while removal
// unlinks, rebalances and deletes in one call. Two rules hold between calls: a red node has no red
// child, and every path from a node down to the sentinel passes equally many black nodes. The root
// is passed by reference because rotations and removals can replace it.
typedef CZelKeyListNodeBase Node;

CZelKeyListNodeBase::~CZelKeyListNodeBase() {}

// The successor is the leftmost node of the right subtree or, without one, the first ancestor
// reached from its left side. If 20 has left child 10 and 10 has right child 15, Next of 15 climbs
// past 10 and gives 20. The last node climbs to the sentinel and gives null.
CZelKeyListNodeBase* CZelKeyListNodeBase::Next() const {
    Node* s = m_pSentinel;
    if (m_pRight != s) {
        Node* n = m_pRight;
        while (n->m_pLeft != s) n = n->m_pLeft;
        return n;
    }
    const Node* n = this;
    Node* p = m_pParent;
    while (p != s && n == p->m_pRight) {
        n = p;
        p = p->m_pParent;
    }
    return p == s ? nullptr : p;
}

// Mirror of Next: the rightmost node on the left, else the first ancestor reached from its right
// side.
CZelKeyListNodeBase* CZelKeyListNodeBase::Prev() const {
    Node* s = m_pSentinel;
    if (m_pLeft != s) {
        Node* n = m_pLeft;
        while (n->m_pRight != s) n = n->m_pRight;
        return n;
    }
    const Node* n = this;
    Node* p = m_pParent;
    while (p != s && n == p->m_pLeft) {
        n = p;
        p = p->m_pParent;
    }
    return p == s ? nullptr : p;
}

CZelKeyListNodeBase* ZelKeyListFirst(Node* node, Node* sentinel) {
    if (node == sentinel) return nullptr;
    while (node->m_pLeft != sentinel) node = node->m_pLeft;
    return node;
}

CZelKeyListNodeBase* ZelKeyListLast(Node* node, Node* sentinel) {
    if (node == sentinel) return nullptr;
    while (node->m_pRight != sentinel) node = node->m_pRight;
    return node;
}

// `x` takes `y`'s place in its parent (or becomes the root).
static inline void ZelReplaceChild(Node*& root, Node* sentinel, Node* y, Node* x) {
    // Only the downward link changes; callers set x's parent themselves.
    Node* p = y->m_pParent;
    if (p == sentinel) root = x;
    else if (p->m_pLeft == y) p->m_pLeft = x;
    else p->m_pRight = x;
}

// Lifts x's right child above x and hands that child's left subtree to x, which keeps the sorted
// order. The right child must be a real node. Colours are left to the caller.
void ZelKeyListRotateLeft(Node*& root, Node* sentinel, Node* x) {
    Node* y = x->m_pRight;
    x->m_pRight = y->m_pLeft;
    // The sentinel is shared by all absent children, so its parent link is not touched.
    if (y->m_pLeft != sentinel) y->m_pLeft->m_pParent = x;
    ZelReplaceChild(root, sentinel, x, y);
    y->m_pParent = x->m_pParent;
    y->m_pLeft = x;
    x->m_pParent = y;
}

void ZelKeyListRotateRight(Node*& root, Node* sentinel, Node* x) {
    Node* y = x->m_pLeft;
    x->m_pLeft = y->m_pRight;
    if (y->m_pRight != sentinel) y->m_pRight->m_pParent = x;
    ZelReplaceChild(root, sentinel, x, y);
    y->m_pParent = x->m_pParent;
    y->m_pRight = x;
    x->m_pParent = y;
}

// Expects x linked in and red, so the only rule it can break is that of a red node under a red
// parent.
void ZelKeyListFixInsert(Node*& root, Node* sentinel, Node* x) {
    // The sentinel is black, so the loop ends at the root's children.
    while (x != root && x->m_pParent->m_nColour == ZEL_KL_RED) {
        Node* parent = x->m_pParent;
        // A red parent is not the root, so the grandparent is a real node.
        Node* grand = parent->m_pParent;
        if (parent == grand->m_pLeft) {
            Node* uncle = grand->m_pRight;
            if (uncle->m_nColour == ZEL_KL_RED) {
                // With a red uncle, recolouring keeps the black counts equal but may put the red
                // grandparent under a red parent, so the check moves up two levels.
                parent->m_nColour = ZEL_KL_BLACK;
                uncle->m_nColour = ZEL_KL_BLACK;
                grand->m_nColour = ZEL_KL_RED;
                x = grand;
            } else {
                // An inner grandchild is first turned into an outer one, because the single
                // rotation below only repairs a straight line.
                if (x == parent->m_pRight) {
                    x = parent;
                    ZelKeyListRotateLeft(root, sentinel, x);
                }
                // For 30 with left child 20 and its left child 10, 20 turns black and moves to the
                // top over red 10 and 30. The parent is then black and the loop ends.
                x->m_pParent->m_nColour = ZEL_KL_BLACK;
                x->m_pParent->m_pParent->m_nColour = ZEL_KL_RED;
                ZelKeyListRotateRight(root, sentinel, x->m_pParent->m_pParent);
            }
        } else {
            Node* uncle = grand->m_pLeft;
            if (uncle->m_nColour == ZEL_KL_RED) {
                parent->m_nColour = ZEL_KL_BLACK;
                uncle->m_nColour = ZEL_KL_BLACK;
                grand->m_nColour = ZEL_KL_RED;
                x = grand;
            } else {
                if (x == parent->m_pLeft) {
                    x = parent;
                    ZelKeyListRotateRight(root, sentinel, x);
                }
                x->m_pParent->m_nColour = ZEL_KL_BLACK;
                x->m_pParent->m_pParent->m_nColour = ZEL_KL_RED;
                ZelKeyListRotateLeft(root, sentinel, x->m_pParent->m_pParent);
            }
        }
    }
    // The recolouring may have reached the root; blackening it adds one to every path alike.
    root->m_nColour = ZEL_KL_BLACK;
}

void ZelKeyListDelAt(Node*& root, Node* sentinel, Node* z) {
    // With two children the successor is unlinked instead; being leftmost in the right subtree, it
    // has at most one child.
    Node* y = (z->m_pLeft == sentinel || z->m_pRight == sentinel) ? z : z->Next();
    int removedColour = y->m_nColour;
    Node* x = y->m_pLeft != sentinel ? y->m_pLeft : y->m_pRight;
    x->m_pParent = y->m_pParent;  // also on the sentinel, for the fix-up
    ZelReplaceChild(root, sentinel, y, x);
    if (y != z) {
        // y takes z's place, links and colour: every other node stays where it is.
        ZelReplaceChild(root, sentinel, z, y);
        y->m_pParent = z->m_pParent;
        y->m_pLeft = z->m_pLeft;
        y->m_pRight = z->m_pRight;
        if (y->m_pLeft != sentinel) y->m_pLeft->m_pParent = y;
        if (y->m_pRight != sentinel) y->m_pRight->m_pParent = y;
        // When y was z's own right child, x's parent still names z, which is about to be deleted.
        // This matters when x is the sentinel, which the guarded lines above skip.
        if (x->m_pParent == z) x->m_pParent = y;
        y->m_nColour = z->m_nColour;
    }
    // Losing a red node changes no black count, so only a black one needs repair.
    if (removedColour == ZEL_KL_BLACK) ZelKeyListFixDelete(root, sentinel, x);
    // Undoes the temporary parent link, so that the sentinel does not keep pointing at a tree
    // node.
    sentinel->m_pParent = sentinel;
    sentinel->m_nColour = ZEL_KL_BLACK;
    delete z;
}

// Paths through x are one black node short. The loop repairs this by rotation or passes it upward,
// until x is red and can be blackened, or is the root, where the shortage affects all paths
// equally.
void ZelKeyListFixDelete(Node*& root, Node* sentinel, Node* x) {
    while (x != root && x->m_nColour == ZEL_KL_BLACK) {
        Node* parent = x->m_pParent;
        // This works even when x is the sentinel: a black node was lost on this side, so the
        // sibling cannot be absent too.
        if (x == parent->m_pLeft) {
            Node* w = parent->m_pRight;
            // A red sibling is rotated above the parent, which leaves x with a black sibling for
            // the cases below.
            if (w->m_nColour == ZEL_KL_RED) {
                w->m_nColour = ZEL_KL_BLACK;
                parent->m_nColour = ZEL_KL_RED;
                ZelKeyListRotateLeft(root, sentinel, parent);
                w = parent->m_pRight;
            }
            if (w->m_pLeft->m_nColour == ZEL_KL_BLACK && w->m_pRight->m_nColour == ZEL_KL_BLACK) {
                // Reddening the sibling makes its side equally short, so the shortage now belongs
                // to the parent.
                w->m_nColour = ZEL_KL_RED;
                x = parent;
            } else {
                // Only the near nephew is red; this rotation makes the far one red, as the final
                // step needs.
                if (w->m_pRight->m_nColour == ZEL_KL_BLACK) {
                    w->m_pLeft->m_nColour = ZEL_KL_BLACK;
                    w->m_nColour = ZEL_KL_RED;
                    ZelKeyListRotateRight(root, sentinel, w);
                    w = parent->m_pRight;
                }
                // The sibling takes over the parent's place and colour, and the blackened parent
                // supplies x's side with its missing node.
                w->m_nColour = parent->m_nColour;
                parent->m_nColour = ZEL_KL_BLACK;
                w->m_pRight->m_nColour = ZEL_KL_BLACK;
                ZelKeyListRotateLeft(root, sentinel, parent);
                // Ends the loop, as nothing above is short any more.
                x = root;
            }
        } else {
            Node* w = parent->m_pLeft;
            if (w->m_nColour == ZEL_KL_RED) {
                w->m_nColour = ZEL_KL_BLACK;
                parent->m_nColour = ZEL_KL_RED;
                ZelKeyListRotateRight(root, sentinel, parent);
                w = parent->m_pLeft;
            }
            if (w->m_pRight->m_nColour == ZEL_KL_BLACK && w->m_pLeft->m_nColour == ZEL_KL_BLACK) {
                w->m_nColour = ZEL_KL_RED;
                x = parent;
            } else {
                if (w->m_pLeft->m_nColour == ZEL_KL_BLACK) {
                    w->m_pRight->m_nColour = ZEL_KL_BLACK;
                    w->m_nColour = ZEL_KL_RED;
                    ZelKeyListRotateLeft(root, sentinel, w);
                    w = parent->m_pLeft;
                }
                w->m_nColour = parent->m_nColour;
                parent->m_nColour = ZEL_KL_BLACK;
                w->m_pLeft->m_nColour = ZEL_KL_BLACK;
                ZelKeyListRotateRight(root, sentinel, parent);
                x = root;
            }
        }
    }
    x->m_nColour = ZEL_KL_BLACK;
}

// Deletes children before their parent, using the parent links instead of recursion, so depth
// costs no stack. Nothing is rebalanced on the way.
void ZelKeyListEmpty(Node*& root, Node* sentinel) {
    Node* node = root;
    while (node != sentinel) {
        if (node->m_pLeft != sentinel) {
            node = node->m_pLeft;
        } else if (node->m_pRight != sentinel) {
            node = node->m_pRight;
        } else {
            Node* parent = node->m_pParent;
            // The link to the node must be cut before the delete, or the walk would descend into
            // freed memory.
            if (parent == sentinel) root = sentinel;
            else if (parent->m_pLeft == node) parent->m_pLeft = sentinel;
            else parent->m_pRight = sentinel;
            delete node;
            node = parent;
        }
    }
    root = sentinel;
}
