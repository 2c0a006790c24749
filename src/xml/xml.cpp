#include "xml/xml.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

const char* const kParse = "CZelXml::_Parse";
const char* const kGenerate = "CZelXml::_Generate";

inline bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

enum { kNameStart = 1, kNameChar = 2 };

}  // namespace

// The scratch text of the generator: pieces are gathered here and handed to
// the caller's string in one append.
class CZelXmlWriter {
public:
    explicit CZelXmlWriter(int pretty) : _bPretty(pretty != 0) {}

    void Put(char c) { _text.push_back(c); }
    void Put(const char* s) { _text.append(s); }
    void Put(const CZelString<char>& s) { _text.append(s.GetPtr(), s.GetLen()); }
    void Indent(unsigned depth) {
        if (_bPretty) _text.append(depth, '\t');
    }
    void LineEnd() {
        if (_bPretty) _text.push_back('\n');
    }
    void Flush(CZelString<char>& out) {
        if (!_text.empty()) Append(out, _text.c_str(), static_cast<unsigned>(_text.size()));
    }

private:
    bool _bPretty;
    std::string _text;
};

CZelXml::CZelXml()
    : _pStart(nullptr), _pCur(nullptr), _pEnd(nullptr), _pMark(nullptr), _state(ST_CONTENT), _nErrLine(1),
      _nErrPos(1) {
    Copy(_root.m_strName, "ZelXmlInternalRoot");
}

CZelXml::CZelXml(const CZelXml& other)
    : _pStart(nullptr), _pCur(nullptr), _pEnd(nullptr), _pMark(nullptr), _state(ST_CONTENT), _root(other._root),
      _nErrLine(1), _nErrPos(1) {}

CZelXml::~CZelXml() { Empty(); }

// ---------------------------------------------------------------------------
// Tokenizer
// ---------------------------------------------------------------------------

void CZelXml::_SkipWhite() {
    while (_pCur < _pEnd && IsWhite(*_pCur)) ++_pCur;
}

bool CZelXml::_Check(const char* literal, unsigned len) const {
    return static_cast<size_t>(_pEnd - _pCur) >= len && std::memcmp(_pCur, literal, len) == 0;
}

bool CZelXml::_Pass(const char* literal, unsigned len) {
    if (!_Check(literal, len)) return false;
    _pCur += len;
    return true;
}

// Leaves the position at the start of the first of the literals found and
// returns its index, or -1 with the position at the buffer end. The scan
// jumps from one possible first character to the next.
int CZelXml::_Find(const char* const* literals, const unsigned* lens, int count) {
    while (_pCur < _pEnd) {
        const char* next = _pEnd;
        for (int i = 0; i < count; ++i) {
            const void* hit = std::memchr(_pCur, literals[i][0], static_cast<size_t>(next - _pCur));
            if (hit) next = static_cast<const char*>(hit);
        }
        _pCur = next;
        if (_pCur == _pEnd) break;
        for (int i = 0; i < count; ++i) {
            if (_Check(literals[i], lens[i])) return i;
        }
        ++_pCur;
    }
    _pCur = _pEnd;
    return -1;
}

// Names are a letter and then letters and digits, by the C library's
// classes in the locale of the parse.
void CZelXml::_LoadClasses() {
    for (int c = 0; c < 256; ++c)
        _aClass[c] = static_cast<unsigned char>((std::isalpha(c) ? kNameStart : 0) | (std::isalnum(c) ? kNameChar : 0));
}

bool CZelXml::_GetIdString() {
    if (_pCur >= _pEnd || !(_aClass[static_cast<unsigned char>(*_pCur)] & kNameStart)) return false;
    ++_pCur;
    while (_pCur < _pEnd && (_aClass[static_cast<unsigned char>(*_pCur)] & kNameChar)) ++_pCur;
    return true;
}

void CZelXml::_SyntaxError() const { ZelRaise(ZEL_E_XML_SYNTAX, "CZelXml::_GetNextToken"); }

// The tree keeps texts as zero-terminated strings: a zero byte inside one
// would silently cut it, so it is refused where it stands.
void CZelXml::_RefuseZero(const char* from, const char* to) {
    const void* zero = std::memchr(from, 0, static_cast<size_t>(to - from));
    if (zero) {
        _pCur = static_cast<const char*>(zero);
        _SyntaxError();
    }
}

// One token per call: 0 at the end of the buffer (or when the rest is text
// that no markup follows), else 1 with the token in `token`. Input that ends
// where a token must come also gives 0, so that the parser reports the end of
// the buffer; anything else that does not fit the state is a syntax error.
int CZelXml::_GetNextToken(Token& token) {
    static const char* const kDashes[] = {"--"};
    static const char* const kDeclEnd[] = {"?>"};
    static const char* const kGt[] = {">"};
    static const unsigned kTwo[] = {2};
    static const unsigned kOne[] = {1};

    if (_pCur >= _pEnd) return 0;
    _pMark = _pCur;
    switch (_state) {
    case ST_CONTENT:
        _SkipWhite();
        _pMark = _pCur;
        if (_pCur < _pEnd && *_pCur == '<') {
            if (_Pass("</", 2)) {
                token.kind = TK_END_OPEN;
                _state = ST_END_NAME;
            } else if (_Pass("<!--", 4)) {
                token.kind = TK_COMMENT_OPEN;
                _state = ST_COMMENT;
            } else if (_Pass("<?xml", 5)) {
                token.kind = TK_DECL_OPEN;
                _state = ST_DECL;
            } else if (_Pass("<!DOCTYPE", 9)) {
                token.kind = TK_DOCTYPE_OPEN;
                _state = ST_DOCTYPE;
            } else {
                ++_pCur;
                token.kind = TK_OPEN;
                _state = ST_TAG_NAME;
            }
        } else {
            const void* lt = _pCur < _pEnd ? std::memchr(_pCur, '<', static_cast<size_t>(_pEnd - _pCur)) : nullptr;
            if (!lt) {
                // Text that no markup follows is dropped.
                _pCur = _pEnd;
                return 0;
            }
            _RefuseZero(_pCur, static_cast<const char*>(lt));
            _pCur = static_cast<const char*>(lt);
            token.kind = TK_TEXT;
        }
        break;
    case ST_TAG_NAME:
    case ST_END_NAME:
        if (!_GetIdString()) _SyntaxError();
        token.kind = TK_NAME;
        _state = _state == ST_TAG_NAME ? ST_IN_TAG : ST_END_CLOSE;
        break;
    case ST_COMMENT:
        _Find(kDashes, kTwo, 1);
        _RefuseZero(_pMark, _pCur);
        token.kind = TK_INNER;
        _state = ST_COMMENT_END;
        break;
    case ST_DECL:
        _Find(kDeclEnd, kTwo, 1);
        _RefuseZero(_pMark, _pCur);
        token.kind = TK_INNER;
        _state = ST_DECL_END;
        break;
    case ST_DOCTYPE:
        _Find(kGt, kOne, 1);
        _RefuseZero(_pMark, _pCur);
        token.kind = TK_INNER;
        _state = ST_DOCTYPE_END;
        break;
    case ST_IN_TAG:
        _SkipWhite();
        if (_pCur >= _pEnd) return 0;
        _pMark = _pCur;
        if (_Pass("/>", 2)) {
            token.kind = TK_EMPTY_CLOSE;
            _state = ST_CONTENT;
        } else if (_Pass(">", 1)) {
            token.kind = TK_CLOSE;
            _state = ST_CONTENT;
        } else if (_GetIdString()) {
            token.kind = TK_NAME;
            _state = ST_ATTR_EQ;
        } else {
            _SyntaxError();
        }
        break;
    case ST_END_CLOSE:
    case ST_DOCTYPE_END:
        _SkipWhite();
        if (_pCur >= _pEnd) return 0;
        _pMark = _pCur;
        if (!_Pass(">", 1)) _SyntaxError();
        token.kind = TK_CLOSE;
        _state = ST_CONTENT;
        break;
    case ST_COMMENT_END:
        if (!_Pass("-->", 3)) _SyntaxError();
        token.kind = TK_COMMENT_CLOSE;
        _state = ST_CONTENT;
        break;
    case ST_DECL_END:
        if (!_Pass("?>", 2)) _SyntaxError();
        token.kind = TK_DECL_CLOSE;
        _state = ST_CONTENT;
        break;
    case ST_ATTR_EQ:
        _SkipWhite();
        if (_pCur >= _pEnd) return 0;
        _pMark = _pCur;
        if (!_Pass("=", 1)) _SyntaxError();
        token.kind = TK_EQUALS;
        _state = ST_ATTR_VALUE;
        break;
    case ST_ATTR_VALUE: {
        _SkipWhite();
        if (_pCur >= _pEnd) return 0;
        char quote = *_pCur;
        if (quote != '"' && quote != '\'') _SyntaxError();
        _pMark = ++_pCur;
        size_t rest = static_cast<size_t>(_pEnd - _pCur);
        const char* close = static_cast<const char*>(std::memchr(_pCur, quote, rest));
        const char* stop = close ? close : _pEnd;
        const char* lt = static_cast<const char*>(std::memchr(_pCur, '<', static_cast<size_t>(stop - _pCur)));
        if (lt) {
            _pCur = lt;
            _SyntaxError();
        }
        _RefuseZero(_pMark, stop);
        token.kind = TK_VALUE;
        token.text = _pMark;
        token.len = static_cast<unsigned>(stop - _pMark);
        // The value runs to the end when no closing quote comes; the next
        // call then finds the end of the buffer.
        _pCur = close ? close + 1 : _pEnd;
        _state = ST_IN_TAG;
        return 1;
    }
    }
    token.text = _pMark;
    token.len = static_cast<unsigned>(_pCur - _pMark);
    return 1;
}

// ---------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------

int CZelXml::Parse(const char* buffer, unsigned length, int skipSpecial) {
    int rc = ZEL_OK;
    _pStart = _pCur = _pMark = buffer;
    _pEnd = buffer ? buffer + length : buffer;
    _state = ST_CONTENT;
    try {
        // The old tree goes; its arena blocks serve the new one.
        _root.DeleteChildren();
        _arena.Rewind();
        _LoadClasses();
        _Parse(skipSpecial);
    } catch (const CZelException& e) {
        rc = e.GetRC();
    } catch (...) {
        rc = ZEL_E_UNKNOWN;
    }

    // Line and position of where the parse stopped, while the buffer is
    // still there.
    int line = 1;
    const char* lastLf = nullptr;
    for (const char* p = _pStart; p < _pCur; ++p) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(_pCur - p)));
        if (!p) break;
        ++line;
        lastLf = p;
    }
    _nErrLine = line;
    _nErrPos = static_cast<int>(lastLf ? _pCur - lastLf : _pCur - _pStart + 1);
    return rc;
}

// The elements being read are kept by the tree itself: the open element is
// `parent`, and its end tag moves back to the parent's parent.
void CZelXml::_Parse(int skipSpecial) {
    CZelXmlTree* parent = &_root;
    bool rootRead = false;
    Token tok;
    for (;;) {
        bool top = parent == &_root;
        if (!_GetNextToken(tok)) {
            // An element left open at the end of the input is refused.
            if (!top) ZelRaise(ZEL_E_XML_END_OF_BUFFER, kParse);
            if (!rootRead) ZelRaise(ZEL_E_XML_MISSING_TOP, kParse);
            return;
        }
        switch (tok.kind) {
        case TK_END_OPEN:
            if (top) ZelRaise(ZEL_E_XML_INVALID_ELEMENT, kParse);
            if (!_GetNextToken(tok)) ZelRaise(ZEL_E_XML_END_OF_BUFFER, kParse);
            {
                const char* name = static_cast<const CZelString<char>&>(parent->m_strName).GetPtr();
                if (std::strncmp(name, tok.text, tok.len) != 0 || name[tok.len] != 0)
                    ZelRaise(ZEL_E_XML_TAGS_MISMATCH, kParse);
            }
            if (!_GetNextToken(tok)) ZelRaise(ZEL_E_XML_END_OF_BUFFER, kParse);
            if (tok.kind != TK_CLOSE) ZelRaise(ZEL_E_XML_SYNTAX, kParse);
            parent = parent->GetParent();
            break;

        case TK_COMMENT_OPEN:
        case TK_DECL_OPEN:
        case TK_DOCTYPE_OPEN: {
            int type = ZEL_XMLNODE_COMMENT;
            token_t close = TK_COMMENT_CLOSE;
            if (tok.kind == TK_DECL_OPEN) {
                type = ZEL_XMLNODE_DECL;
                close = TK_DECL_CLOSE;
            } else if (tok.kind == TK_DOCTYPE_OPEN) {
                type = ZEL_XMLNODE_DOCTYPE;
                close = TK_CLOSE;
            }
            CZelXmlTree* node = nullptr;
            if (!skipSpecial) {
                node = parent->NewAsLastChild(_arena);
                node->m_nType = type;
            }
            if (!_GetNextToken(tok)) ZelRaise(ZEL_E_XML_END_OF_BUFFER, kParse);
            if (node) CZelXmlElemData::SetIn(node->m_strValue, tok.text, tok.len, _arena);
            if (!_GetNextToken(tok)) ZelRaise(ZEL_E_XML_END_OF_BUFFER, kParse);
            if (tok.kind != close) ZelRaise(ZEL_E_XML_INVALID_END_TAG, kParse);
            break;
        }

        case TK_OPEN: {
            if (top && rootRead) ZelRaise(ZEL_E_XML_MULTIPLE_TOP, kParse);
            CZelXmlTree* elem = parent->NewAsLastChild(_arena);
            if (top) rootRead = true;
            if (!_GetNextToken(tok)) ZelRaise(ZEL_E_XML_END_OF_BUFFER, kParse);
            CZelXmlElemData::SetIn(elem->m_strName, tok.text, tok.len, _arena);
            for (;;) {
                if (!_GetNextToken(tok)) ZelRaise(ZEL_E_XML_END_OF_BUFFER, kParse);
                if (tok.kind == TK_CLOSE) {
                    elem->m_nHasEnd = 1;
                    parent = elem;
                    break;
                }
                if (tok.kind == TK_EMPTY_CLOSE) {
                    elem->m_nHasEnd = 0;
                    break;
                }
                CZelXmlTree* attr = elem->NewAsLastChild(_arena);
                attr->m_nType = ZEL_XMLNODE_ATTRIBUTE;
                CZelXmlElemData::SetIn(attr->m_strName, tok.text, tok.len, _arena);
                if (!_GetNextToken(tok)) ZelRaise(ZEL_E_XML_END_OF_BUFFER, kParse);
                if (tok.kind != TK_EQUALS) ZelRaise(ZEL_E_XML_SYNTAX, kParse);
                if (!_GetNextToken(tok)) ZelRaise(ZEL_E_XML_END_OF_BUFFER, kParse);
                CZelXmlElemData::SetIn(attr->m_strValue, tok.text, tok.len, _arena);
            }
            break;
        }

        default: {
            if (top) ZelRaise(ZEL_E_XML_INVALID_ELEMENT, kParse);
            CZelXmlTree* text = parent->NewAsLastChild(_arena);
            text->m_nType = ZEL_XMLNODE_TEXT;
            CZelXmlElemData::SetIn(text->m_strValue, tok.text, tok.len, _arena);
            break;
        }
        }
    }
}

void CZelXml::GetErrLineAndPos(int* line, int* pos) const {
    if (line) *line = _nErrLine;
    if (pos) *pos = _nErrPos;
}

// ---------------------------------------------------------------------------
// Generator
// ---------------------------------------------------------------------------

void CZelXml::Generate(CZelString<char>& out, int pretty, int skipSpecial) const {
    CZelXmlWriter writer(pretty);
    try {
        _Generate(writer, skipSpecial);
    } catch (...) {
        writer.Flush(out);
        throw;
    }
    writer.Flush(out);
}

// Walks the tree in document order with the parent links. `open` tells
// whether the start tag of the current node's parent is still open; only
// then may attributes follow. Once an element's children are done its
// parent's tag is closed (the element closed it), so nothing else needs
// keeping per level.
void CZelXml::_Generate(CZelXmlWriter& out, int skipSpecial) const {
    const CZelXmlTree* node = GetRoot();
    unsigned depth = 0;
    unsigned elements = 0;
    bool open = false;

    auto closeParent = [&](const CZelXmlTree* n) {
        if (!open) return;
        out.Put(n->GetParent()->m_nHasEnd ? ">" : " />");
        out.LineEnd();
        open = false;
    };
    // Ends element `e` at `depth` after its children.
    auto endElement = [&](const CZelXmlTree* e) {
        if (!e->m_nHasEnd) {
            if (open) out.Put("/>");
        } else {
            if (open) {
                out.Put('>');
                out.LineEnd();
            }
            out.Indent(depth);
            out.Put("</");
            out.Put(e->m_strName);
            out.Put('>');
        }
        out.LineEnd();
        open = false;
    };

    while (node) {
        bool descend = false;
        switch (node->m_nType) {
        case ZEL_XMLNODE_ELEMENT:
            if (depth == 0 && elements) ZelRaise(ZEL_E_XML_MULTIPLE_TOP, kGenerate);
            closeParent(node);
            ++elements;
            out.Indent(depth);
            out.Put('<');
            out.Put(node->m_strName);
            open = true;
            if (node->HasChildren())
                descend = true;
            else
                endElement(node);
            break;
        case ZEL_XMLNODE_ATTRIBUTE: {
            // Attributes belong inside an open start tag: not before the
            // first element, and not after text or other content.
            if (!elements || !open) ZelRaise(ZEL_E_XML_INVALID_ELEMENT, kGenerate);
            const char* value = node->m_strValue.GetPtr();
            char quote = std::strchr(value, '"') ? '\'' : '"';
            out.Put(' ');
            out.Put(node->m_strName);
            out.Put('=');
            out.Put(quote);
            out.Put(node->m_strValue);
            out.Put(quote);
            break;
        }
        case ZEL_XMLNODE_TEXT:
            if (!elements) ZelRaise(ZEL_E_XML_INVALID_ELEMENT, kGenerate);
            closeParent(node);
            out.Indent(depth);
            out.Put(node->m_strValue);
            out.LineEnd();
            break;
        case ZEL_XMLNODE_COMMENT:
        case ZEL_XMLNODE_DECL:
        case ZEL_XMLNODE_DOCTYPE:
            closeParent(node);
            if (!skipSpecial) {
                out.Indent(depth);
                if (node->m_nType == ZEL_XMLNODE_COMMENT) {
                    out.Put("<!--");
                    out.Put(node->m_strValue);
                    out.Put("-->");
                } else if (node->m_nType == ZEL_XMLNODE_DECL) {
                    out.Put("<?xml");
                    out.Put(node->m_strValue);
                    out.Put("?>");
                } else {
                    out.Put("<!DOCTYPE");
                    out.Put(node->m_strValue);
                    out.Put('>');
                }
                out.LineEnd();
            }
            break;
        default:
            // A node of an unknown type is not written.
            break;
        }

        if (descend) {
            ++depth;
            node = node->GetFirstChild();
            continue;
        }
        for (;;) {
            if (const CZelXmlTree* next = node->GetNextSibling()) {
                node = next;
                break;
            }
            if (depth == 0) {
                node = nullptr;
                break;
            }
            node = node->GetParent();
            --depth;
            endElement(node);
        }
    }
}
