#ifndef ZEL_XML_XMLINI_H
#define ZEL_XML_XMLINI_H

// A configuration store kept as an XML document. A value is addressed by a
// path of names from the root element (or from a position inside the tree),
// read as an integer or text, and written back, creating what is missing on
// the way. With the option ZEL_XMLINI_ATTRIB_AS_VALUE (set in a new object) a
// missing last piece is created as an attribute of its parent.
//
// A path is `path` followed by further pieces, ending with a null pointer; a
// null `path` addresses the node at `pos` itself. A position (_ZELPOS*) is a
// node of the tree.

#include <cstdarg>
#include <cstddef>
#include <vector>

#include "xml/xml.h"
#include "zel/zel_xml.h"

class CZelXmlIni : public CZelXml {
public:
    CZelXmlIni();

    // Both return 0 or raise the failure (raised as "CZelXmlIni::Load" and
    // "CZelXmlIni::Save"). On a parse failure `*errLine` receives the line
    // of the error.
    int Load(const char* path, int* errLine);
    int Save(const char* path);

    // The value as `atoi` reads it, or `def` when the node or value is missing.
    int GetInt(int def, _ZELPOS* pos, const char* path, ...);
    int GetIntV(int def, _ZELPOS* pos, const char* path, va_list args);
    // The value text inside the tree (valid until it or the tree changes).
    const char* GetText(const char* def, _ZELPOS* pos, const char* path, ...);
    const char* GetTextV(const char* def, _ZELPOS* pos, const char* path, va_list args);
    // Write the value, creating the path and the value node; 1, or 0 when no
    // node can be found or made.
    int SetInt(int value, _ZELPOS* pos, const char* path, ...);
    int SetIntV(int value, _ZELPOS* pos, const char* path, va_list args);
    int SetText(const char* text, _ZELPOS* pos, const char* path, ...);
    int SetTextV(const char* text, _ZELPOS* pos, const char* path, va_list args);

    // The first (last) node that matches the path, or null.
    _ZELPOS* GetFirstPos(_ZELPOS* pos, const char* path, ...);
    _ZELPOS* GetFirstPosV(_ZELPOS* pos, const char* path, va_list args);
    _ZELPOS* GetLastPos(_ZELPOS* pos, const char* path, ...);
    _ZELPOS* GetLastPosV(_ZELPOS* pos, const char* path, va_list args);
    // The next (previous) sibling of the same name, made when missing and
    // `create` is set.
    _ZELPOS* GetNextPos(_ZELPOS* pos, int create) { return _Pos(_FindNextByPos(pos, create, 0)); }
    _ZELPOS* GetPrevPos(_ZELPOS* pos, int create) { return _Pos(_FindNextByPos(pos, create, 1)); }

    unsigned SetOptionFlags(unsigned flags) { return _uFlags |= flags; }
    unsigned ClearOptionFlags(unsigned flags) { return _uFlags &= ~flags; }
    unsigned GetOptionFlags() const { return _uFlags; }

    // Dumps `node`, its following siblings and all their descendants to
    // standard output, `indent` spaces deeper per level.
    static void PrintTree(CZelXmlTree* node, int indent);

    // The node of a position (null for null); a position that is no tree
    // node (of a list or keyed list) gives -9.
    static CZelXmlTree* ToNode(_ZELPOS* pos) {
        if (!pos) return nullptr;
        if (!CZelXmlTree::IsNodePos(pos)) ZelRaise(ZEL_E_INVALID_ARGUMENT, "CZelXmlIni::ToNode");
        return static_cast<CZelXmlTree*>(ZelPosNode(pos));
    }

private:
    static _ZELPOS* _Pos(CZelXmlTree* node) { return node ? ZelToPos(node) : nullptr; }

    // A path as its pieces, and where a search for it stopped: the node
    // found, or the parent below which the pieces from `next` on are
    // missing (null: a document without an element).
    typedef std::vector<const char*> CZelPath;
    struct CZelPathEnd {
        CZelXmlTree* node;
        CZelXmlTree* parent;
        size_t next;
    };
    static CZelPath _Pieces(const char* first, va_list args);
    CZelPathEnd _Search(const CZelPath& pieces, CZelXmlTree* start, int backwards) const;
    // Raises -9 when the missing pieces cannot be made so that a saved file
    // reads them back: below a node that is no element, or with a name the
    // parser does not read.
    void _CheckCreatable(const CZelPathEnd& end, const CZelPath& pieces) const;
    // The type of the last node that making the missing pieces gives.
    int _CreatedType(const CZelPathEnd& end, const CZelPath& pieces) const;
    CZelXmlTree* _Create(const CZelPathEnd& end, const CZelPath& pieces);
    static bool _IsName(const char* name);
    // True when `text` reads back unchanged as the value of a node of
    // `type` (attribute, or text of an element) after Save and Load.
    static bool _Carries(int type, const char* text);
    const CZelXmlTree& _RootNode() const { return const_cast<CZelXmlIni*>(this)->GetInternalRoot(); }

    CZelXmlTree* _FindElement(const char* first, va_list args, int create, CZelXmlTree* start, int backwards);
    static CZelXmlTree* _GetValueElement(CZelXmlTree* node, int create);
    CZelXmlTree* _FindNextByPos(_ZELPOS* pos, int create, int backwards);
    CZelXmlTree* _GetTopDataElement() const;
    static CZelXmlTree* _FindChild(CZelXmlTree* node, int backwards);
    static CZelXmlTree* _FindSibling(CZelXmlTree* node, int backwards);
    bool _AttribAsValue() const { return (_uFlags & ZEL_XMLINI_ATTRIB_AS_VALUE) != 0; }

    // The node a path addresses (`pos` itself for a null path).
    CZelXmlTree* _Locate(_ZELPOS* pos, const char* path, va_list args, int create);
    void _TrimTexts();

    unsigned _uFlags;  // option bits
};

#endif
