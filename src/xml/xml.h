#ifndef ZEL_XML_XML_H
#define ZEL_XML_XML_H

// The library's own XML document: a tree under an internal root, a
// tokenizer of thirteen states, a parser and a generator. The dialect is
// small: names are letters and digits, text and values are taken and written
// as they stand, no entities and no CDATA.
//
// Parsing and generating keep their place in the tree through the parent
// links instead of the call stack, so a document of any depth is handled.

#include "xml/xml_tree.h"

class CZelXmlWriter;

class CZelXml {
public:
    CZelXml();
    // Deep copy of the tree; the parse state is not copied.
    CZelXml(const CZelXml& other);
    CZelXml& operator=(const CZelXml&) = delete;
    ~CZelXml();

    // Replaces the tree by the parse of `length` bytes at `buffer`. Returns 0,
    // the status of the failure, or -1 for an unexpected one; what was built
    // up to a failure stays in the tree.
    int Parse(const char* buffer, unsigned length, int skipSpecial);

    // Appends the document to `out`; raises -207 or -208 for a tree that
    // cannot be written, keeping the text written up to there.
    void Generate(CZelString<char>& out, int pretty, int skipSpecial) const;

    // The first top-level node of any type, or null.
    CZelXmlTree* GetRoot() const { return _root.GetFirstChild(); }
    CZelXmlTree* NewRoot() { return _root.NewAsLastChild(); }
    void Empty() {
        _root.DeleteChildren();
        _arena.Release();
    }

    // The internal root ("ZelXmlInternalRoot"), parent of the top-level nodes.
    CZelXmlTree& GetInternalRoot() { return _root; }

    // Offset of the place where the last parse stopped.
    int GetErrPos() const { return static_cast<int>(_pCur - _pStart); }
    // Line and position in the line (both from 1) of that place.
    void GetErrLineAndPos(int* line, int* pos) const;

private:
    enum state_t {
        ST_CONTENT = 0,       // between markup
        ST_TAG_NAME = 1,      // after "<"
        ST_END_NAME = 2,      // after "</"
        ST_COMMENT = 3,       // after "<!--"
        ST_DECL = 4,          // after "<?xml"
        ST_DOCTYPE = 5,       // after "<!DOCTYPE"
        ST_IN_TAG = 6,        // inside a start tag
        ST_END_CLOSE = 7,     // after an end-tag name
        ST_COMMENT_END = 8,   // end of a comment
        ST_DECL_END = 9,      // end of a declaration
        ST_DOCTYPE_END = 10,  // end of a DOCTYPE
        ST_ATTR_EQ = 11,      // after an attribute name
        ST_ATTR_VALUE = 12    // attribute value
    };

    // What a token is, told apart by the state that reads it; the text of
    // each lies in the caller's buffer.
    enum token_t {
        TK_NONE = 0,
        TK_END_OPEN,       // "</"
        TK_COMMENT_OPEN,   // "<!--"
        TK_DECL_OPEN,      // "<?xml"
        TK_DOCTYPE_OPEN,   // "<!DOCTYPE"
        TK_OPEN,           // "<"
        TK_TEXT,           // text between markup
        TK_ELEM_NAME,      // element name after "<"
        TK_END_NAME,       // element name after "</"
        TK_INNER,          // inner text of a comment, declaration or DOCTYPE
        TK_ATTR_NAME,      // attribute name inside a start tag
        TK_CLOSE,          // ">" closing a start tag
        TK_EMPTY_CLOSE,    // "/>"
        TK_END_CLOSE,      // ">" closing an end tag
        TK_COMMENT_CLOSE,  // "-->"
        TK_DECL_CLOSE,     // "?>"
        TK_DOCTYPE_CLOSE,  // ">" closing a DOCTYPE
        TK_EQUALS,         // "="
        TK_VALUE           // attribute value without its quotes
    };

    struct Token {
        token_t kind;
        const char* text;
        unsigned len;
    };

    // Character classes of _aClass.
    enum { kWhite = 1, kNameStart = 2, kNameChar = 4, kValueStop = 8 };

    // Called from one place, the parse loop, and built into it.
    __attribute__((always_inline)) inline int _GetNextToken(Token& token);
    void _Parse(int skipSpecial);
    CZelXmlTree* _Append(CZelXmlTree* parent, int type) {
        CZelXmlTree* node = parent->NewAsLastChild(_arena);
        node->m_nType = type;
        return node;
    }
    void _Generate(CZelXmlWriter& out, int skipSpecial) const;

    // The scanning steps take and return a position in the buffer.
    const char* _SkipWhite(const char* p) const {
        while (p < _pEnd && (_aClass[static_cast<unsigned char>(*p)] & kWhite)) ++p;
        return p;
    }
    // The end of the identifier at `p`, or `p` itself when none starts there.
    const char* _GetIdString(const char* p) const {
        if (p >= _pEnd || !(_aClass[static_cast<unsigned char>(*p)] & kNameStart)) return p;
        ++p;
        while (p < _pEnd && (_aClass[static_cast<unsigned char>(*p)] & kNameChar)) ++p;
        return p;
    }
    bool _Check(const char* p, const char* literal, unsigned len) const {
        return static_cast<size_t>(_pEnd - p) >= len && std::memcmp(p, literal, len) == 0;
    }
    int _Find(const char* const* literals, const unsigned* lens, int count);
    void _LoadClasses();
    // Stops the parse at `at` with -201.
    [[noreturn]] void _SyntaxError(const char* at);
    void _RefuseZero(const char* from, const char* to);

    const char* _pStart;  // buffer start of the last parse
    const char* _pCur;    // current position
    const char* _pEnd;    // buffer end
    const char* _pMark;   // start of the token being read
    state_t _state;       // tokenizer state
    CZelXmlArena _arena;  // nodes and texts of the last parse; outlives every node
    CZelXmlTree _root;    // internal root; the document is its children
    // Where the last parse stopped, kept so that it can be read after the
    // caller's buffer is gone.
    int _nErrLine;
    int _nErrPos;
    unsigned char _aClass[256];  // name character classes of the current parse
};

#endif
