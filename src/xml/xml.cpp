#include "xml/xml.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

const char* const kParse = "CZelXml::_Parse";
const char* const kGenerate = "CZelXml::_Generate";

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

namespace {

// Words of bytes, scanned a word at a time where runs can be long.
typedef size_t Word;
const Word kOnes = ~Word(0) / 0xff;  // 0x0101...
const Word kHighs = kOnes * 0x80;    // 0x8080...

// The high bit of each zero byte of `w`, exactly: the high bits are kept out
// of the sum, so no carry crosses from one byte into the next.
inline Word ZeroBytes(Word w) { return ~(((w & ~kHighs) + ~kHighs) | w) & kHighs; }

// Index of the first byte in memory order that `mask` (from ZeroBytes) marks.
inline unsigned FirstMarked(Word mask) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<unsigned>(__builtin_clzl(mask)) / 8;
#else
    return static_cast<unsigned>(__builtin_ctzl(mask)) / 8;
#endif
}

// The first "<" or zero byte in [p, end), or end.
const char* FindLtOrZero(const char* p, const char* end) {
    const Word lts = kOnes * static_cast<unsigned char>('<');
    while (static_cast<size_t>(end - p) >= sizeof(Word)) {
        Word w;
        std::memcpy(&w, p, sizeof w);
        if (Word mask = ZeroBytes(w) | ZeroBytes(w ^ lts)) return p + FirstMarked(mask);
        p += sizeof(Word);
    }
    while (p < end && *p != '<' && *p != 0) ++p;
    return p;
}

}  // namespace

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
            if (_Check(_pCur, literals[i], lens[i])) return i;
        }
        ++_pCur;
    }
    _pCur = _pEnd;
    return -1;
}

// Names are a letter and then letters and digits, by the C library's
// classes in the locale of the parse. The other classes are fixed: white
// space, and the bytes that end the fast scan of an attribute value.
void CZelXml::_LoadClasses() {
    for (int c = 0; c < 256; ++c) {
        unsigned char cls = 0;
        if (std::isalpha(c)) cls |= kNameStart;
        if (std::isalnum(c)) cls |= kNameChar;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') cls |= kWhite;
        if (c == '"' || c == '\'' || c == '<' || c == 0) cls |= kValueStop;
        _aClass[c] = cls;
    }
}

void CZelXml::_SyntaxError(const char* at) {
    _pCur = at;
    ZelRaise(ZEL_E_XML_SYNTAX, "CZelXml::_GetNextToken");
}

// The tree keeps texts as zero-terminated strings: a zero byte inside one
// would silently cut it, so it is refused where it stands.
void CZelXml::_RefuseZero(const char* from, const char* to) {
    const void* zero = std::memchr(from, 0, static_cast<size_t>(to - from));
    if (zero) _SyntaxError(static_cast<const char*>(zero));
}

// One token per call: 0 at the end of the buffer (or when the rest is text
// that no markup follows), else 1 with the token in `token`. Input that ends
// where a token must come also gives 0, so that the parser reports the end of
// the buffer; anything else that does not fit the state is a syntax error.
// The position is kept in `p` while a token is read and stored on the way
// out (and before any failure, which reports it).
int CZelXml::_GetNextToken(Token& token) {
    static const char* const kDashes[] = {"--"};
    static const char* const kDeclEnd[] = {"?>"};
    static const char* const kGt[] = {">"};
    static const unsigned kTwo[] = {2};
    static const unsigned kOne[] = {1};

    const char* p = _pCur;
    const char* const end = _pEnd;
    if (p >= end) return 0;
    const char* mark = p;
    token_t kind = TK_NONE;
    switch (_state) {
    case ST_CONTENT:
        p = mark = _SkipWhite(p);
        if (p < end && *p == '<') {
            // The literals in their order: "</", "<!--", "<?xml", "<!DOCTYPE",
            // then "<" alone; the byte after "<" tells them apart.
            char next = end - p > 1 ? p[1] : 0;
            if (next == '/') {
                p += 2;
                kind = TK_END_OPEN;
                _state = ST_END_NAME;
            } else if (next == '!' && _Check(p, "<!--", 4)) {
                p += 4;
                kind = TK_COMMENT_OPEN;
                _state = ST_COMMENT;
            } else if (next == '?' && _Check(p, "<?xml", 5)) {
                p += 5;
                kind = TK_DECL_OPEN;
                _state = ST_DECL;
            } else if (next == '!' && _Check(p, "<!DOCTYPE", 9)) {
                p += 9;
                kind = TK_DOCTYPE_OPEN;
                _state = ST_DOCTYPE;
            } else {
                ++p;
                kind = TK_OPEN;
                _state = ST_TAG_NAME;
            }
        } else {
            const char* stop = FindLtOrZero(p, end);
            if (stop < end && *stop == 0) {
                // A zero byte is refused, unless no markup follows and the
                // text is dropped anyway.
                if (std::memchr(stop, '<', static_cast<size_t>(end - stop))) _SyntaxError(stop);
                stop = end;
            }
            if (stop == end) {
                // Text that no markup follows is dropped.
                _pCur = end;
                return 0;
            }
            p = stop;
            kind = TK_TEXT;
        }
        break;
    case ST_TAG_NAME:
    case ST_END_NAME:
        p = _GetIdString(p);
        if (p == mark) _SyntaxError(p);
        if (_state == ST_TAG_NAME) {
            kind = TK_ELEM_NAME;
            _state = ST_IN_TAG;
        } else {
            kind = TK_END_NAME;
            _state = ST_END_CLOSE;
        }
        break;
    case ST_COMMENT:
    case ST_DECL:
    case ST_DOCTYPE:
        if (_state == ST_COMMENT) {
            _Find(kDashes, kTwo, 1);
            _state = ST_COMMENT_END;
        } else if (_state == ST_DECL) {
            _Find(kDeclEnd, kTwo, 1);
            _state = ST_DECL_END;
        } else {
            _Find(kGt, kOne, 1);
            _state = ST_DOCTYPE_END;
        }
        p = _pCur;
        _RefuseZero(mark, p);
        kind = TK_INNER;
        break;
    case ST_IN_TAG:
        p = mark = _SkipWhite(p);
        if (p >= end) {
            _pCur = p;
            return 0;
        }
        if (*p == '>') {
            ++p;
            kind = TK_CLOSE;
            _state = ST_CONTENT;
        } else if (*p == '/' && _Check(p, "/>", 2)) {
            p += 2;
            kind = TK_EMPTY_CLOSE;
            _state = ST_CONTENT;
        } else {
            p = _GetIdString(p);
            if (p == mark) _SyntaxError(p);
            kind = TK_ATTR_NAME;
            _state = ST_ATTR_EQ;
        }
        break;
    case ST_END_CLOSE:
    case ST_DOCTYPE_END:
    case ST_ATTR_EQ: {
        p = mark = _SkipWhite(p);
        if (p >= end) {
            _pCur = p;
            return 0;
        }
        bool eq = _state == ST_ATTR_EQ;
        if (*p != (eq ? '=' : '>')) _SyntaxError(p);
        ++p;
        kind = eq ? TK_EQUALS : _state == ST_END_CLOSE ? TK_END_CLOSE : TK_DOCTYPE_CLOSE;
        _state = eq ? ST_ATTR_VALUE : ST_CONTENT;
        break;
    }
    case ST_COMMENT_END:
        if (!_Check(p, "-->", 3)) _SyntaxError(p);
        p += 3;
        kind = TK_COMMENT_CLOSE;
        _state = ST_CONTENT;
        break;
    case ST_DECL_END:
        if (!_Check(p, "?>", 2)) _SyntaxError(p);
        p += 2;
        kind = TK_DECL_CLOSE;
        _state = ST_CONTENT;
        break;
    case ST_ATTR_VALUE: {
        p = _SkipWhite(p);
        if (p >= end) {
            _pCur = p;
            return 0;
        }
        char quote = *p;
        if (quote != '"' && quote != '\'') _SyntaxError(p);
        mark = ++p;
        // The value ends at its closing quote (or runs to the end of the
        // buffer when none comes; the next call then finds the end). A "<"
        // inside it is refused where it stands, and then a zero byte.
        while (p < end && !(_aClass[static_cast<unsigned char>(*p)] & kValueStop)) ++p;
        if (p < end && *p != quote) {
            const char* close = static_cast<const char*>(std::memchr(p, quote, static_cast<size_t>(end - p)));
            const char* stop = close ? close : end;
            if (const void* lt = std::memchr(p, '<', static_cast<size_t>(stop - p)))
                _SyntaxError(static_cast<const char*>(lt));
            _RefuseZero(p, stop);
            p = stop;
        }
        token.kind = TK_VALUE;
        token.text = mark;
        token.len = static_cast<unsigned>(p - mark);
        _pCur = p < end ? p + 1 : end;
        _pMark = mark;
        _state = ST_IN_TAG;
        return 1;
    }
    }
    token.kind = kind;
    token.text = mark;
    token.len = static_cast<unsigned>(p - mark);
    _pMark = mark;
    _pCur = p;
    return 1;
}

// ---------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------

namespace {

// Line feeds in [p, end), a word at a time: each byte lane of `lanes` counts
// those of its lane for up to 255 words, then the lanes are added up.
unsigned CountLineFeeds(const char* p, const char* end) {
    const Word lfs = kOnes * static_cast<unsigned char>('\n');
    const Word evenBytes = ~Word(0) / 0xffff * 0xff;  // 0x00ff00ff...
    const Word pairOnes = ~Word(0) / 0xffff;          // 0x00010001...
    unsigned count = 0;
    for (size_t words = static_cast<size_t>(end - p) / sizeof(Word); words;) {
        size_t n = words < 255 ? words : 255;
        words -= n;
        Word lanes = 0;
        for (; n; --n, p += sizeof(Word)) {
            Word w;
            std::memcpy(&w, p, sizeof w);
            lanes += ZeroBytes(w ^ lfs) >> 7;
        }
        Word pairs = (lanes & evenBytes) + ((lanes >> 8) & evenBytes);
        count += static_cast<unsigned>((pairs * pairOnes) >> (8 * sizeof(Word) - 16));
    }
    for (; p < end; ++p) count += *p == '\n';
    return count;
}

}  // namespace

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
    const char* lastLf = nullptr;
    if (_pCur > _pStart)
        lastLf = static_cast<const char*>(memrchr(_pStart, '\n', static_cast<size_t>(_pCur - _pStart)));
    _nErrLine = lastLf ? 2 + static_cast<int>(CountLineFeeds(_pStart, lastLf)) : 1;
    _nErrPos = static_cast<int>(lastLf ? _pCur - lastLf : _pCur - _pStart + 1);
    return rc;
}

// The parse reads one token at a time and acts on its kind, which tells in
// which state of the tokenizer it was read; the tokenizer's state thus also
// says where the parse stands. The elements being read are kept by the tree
// itself: the open element is `parent`, and its end tag moves back to the
// parent's parent.
void CZelXml::_Parse(int skipSpecial) {
    CZelXmlTree* parent = &_root;  // the element whose content is read
    CZelXmlTree* elem = nullptr;   // the element whose start tag is read
    CZelXmlTree* node = nullptr;   // the attribute or special node that wants its value
    bool rootRead = false;
    Token tok;
    for (;;) {
        bool top = parent == &_root;
        if (!_GetNextToken(tok)) {
            // The input may end between markup at the top level, once the
            // root element is read; anywhere else it ends too early (an
            // element left open included).
            if (_state != ST_CONTENT || !top) ZelRaise(ZEL_E_XML_END_OF_BUFFER, kParse);
            if (!rootRead) ZelRaise(ZEL_E_XML_MISSING_TOP, kParse);
            return;
        }
        switch (tok.kind) {
        case TK_END_OPEN:
            if (top) ZelRaise(ZEL_E_XML_INVALID_ELEMENT, kParse);
            break;
        case TK_END_NAME: {
            // The open element's name was read by this parse: its size counts
            // the terminator.
            const CZelString<char>& name = parent->m_strName;
            if (name.GetSizeUsed() != tok.len + 1 || std::memcmp(name.GetPtr(), tok.text, tok.len) != 0)
                ZelRaise(ZEL_E_XML_TAGS_MISMATCH, kParse);
            break;
        }
        case TK_END_CLOSE:
            parent = parent->GetParent();
            break;

        case TK_COMMENT_OPEN:
            node = skipSpecial ? nullptr : _Append(parent, ZEL_XMLNODE_COMMENT);
            break;
        case TK_DECL_OPEN:
            node = skipSpecial ? nullptr : _Append(parent, ZEL_XMLNODE_DECL);
            break;
        case TK_DOCTYPE_OPEN:
            node = skipSpecial ? nullptr : _Append(parent, ZEL_XMLNODE_DOCTYPE);
            break;
        case TK_INNER:
            if (node) CZelXmlElemData::SetIn(node->m_strValue, tok.text, tok.len, _arena);
            break;

        case TK_OPEN:
            if (top && rootRead) ZelRaise(ZEL_E_XML_MULTIPLE_TOP, kParse);
            elem = _Append(parent, ZEL_XMLNODE_ELEMENT);
            if (top) rootRead = true;
            break;
        case TK_ELEM_NAME:
            CZelXmlElemData::SetIn(elem->m_strName, tok.text, tok.len, _arena);
            break;
        case TK_ATTR_NAME:
            node = _Append(elem, ZEL_XMLNODE_ATTRIBUTE);
            CZelXmlElemData::SetIn(node->m_strName, tok.text, tok.len, _arena);
            break;
        case TK_VALUE:
            CZelXmlElemData::SetIn(node->m_strValue, tok.text, tok.len, _arena);
            break;
        case TK_CLOSE:
            elem->m_nHasEnd = 1;
            parent = elem;
            break;
        case TK_EMPTY_CLOSE:
            elem->m_nHasEnd = 0;
            break;

        case TK_TEXT:
            if (top) ZelRaise(ZEL_E_XML_INVALID_ELEMENT, kParse);
            CZelXmlElemData::SetIn(_Append(parent, ZEL_XMLNODE_TEXT)->m_strValue, tok.text, tok.len, _arena);
            break;

        default:
            // "=" and the ends of comments, declarations and DOCTYPEs: the
            // tokenizer has checked them.
            break;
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
