#include "xml/xmlini.h"

#include "frame/exception.h"
#include "sys/file_calls.h"
#include "sys/files.h"
#include "util/zel_scope.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const char* const kLoad = "CZelXmlIni::Load";
const char* const kSave = "CZelXmlIni::Save";

inline bool NameIs(const CZelXmlTree* node, const char* name) {
    return std::strcmp(node->m_strName.GetPtr(), name) == 0;
}

}  // namespace

CZelXmlIni::CZelXmlIni() : _uFlags(ZEL_XMLINI_ATTRIB_AS_VALUE) {}

// ---------------------------------------------------------------------------
// Tree steps
// ---------------------------------------------------------------------------

CZelXmlTree* CZelXmlIni::_GetTopDataElement() const {
    for (CZelXmlTree* node = GetRoot(); node; node = node->GetNextSibling()) {
        if (node->m_nType == ZEL_XMLNODE_ELEMENT) return node;
    }
    return nullptr;
}

CZelXmlTree* CZelXmlIni::_FindChild(CZelXmlTree* node, int backwards) {
    return backwards ? node->GetLastChild() : node->GetFirstChild();
}

CZelXmlTree* CZelXmlIni::_FindSibling(CZelXmlTree* node, int backwards) {
    return backwards ? node->GetPrevSibling() : node->GetNextSibling();
}

CZelXmlIni::CZelPath CZelXmlIni::_Pieces(const char* first, va_list args) {
    CZelVaCopy rest(args);
    CZelPath pieces;
    for (const char* piece = first; piece; piece = va_arg(rest.ap, const char*)) pieces.push_back(piece);
    return pieces;
}

// Follows the pieces from `start` (or from the root element).
CZelXmlIni::CZelPathEnd CZelXmlIni::_Search(const CZelPath& pieces, CZelXmlTree* start, int backwards) const {
    CZelPathEnd end{nullptr, nullptr, 0};
    CZelXmlTree* candidate;
    if (start) {
        end.parent = start;
        candidate = _FindChild(start, backwards);
    } else {
        candidate = _GetTopDataElement();
        end.parent = candidate;
    }
    while (candidate) {
        if (candidate->m_nType != ZEL_XMLNODE_COMMENT && NameIs(candidate, pieces[end.next])) {
            if (end.next + 1 == pieces.size()) {
                end.node = candidate;
                return end;
            }
            end.parent = candidate;
            ++end.next;
            candidate = _FindChild(candidate, backwards);
        } else {
            candidate = _FindSibling(candidate, backwards);
        }
    }
    return end;
}

bool CZelXmlIni::_IsName(const char* name) {
    // The names the parser reads in every locale: an ASCII letter, then
    // ASCII letters and digits.
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(name[0])) return false;
    for (const char* p = name + 1; *p; ++p)
        if (!letter(*p) && !(*p >= '0' && *p <= '9')) return false;
    return true;
}

bool CZelXmlIni::_Carries(int type, const char* text) {
    // No markup inside a value; an attribute value is quoted with one kind
    // of quote, and the text of an element is read without blanks at either
    // end.
    if (std::strchr(text, '<')) return false;
    if (type == ZEL_XMLNODE_ATTRIBUTE) return !(std::strchr(text, '"') && std::strchr(text, '\''));
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t len = std::strlen(text);
    return len == 0 || (!blank(text[0]) && !blank(text[len - 1]));
}

void CZelXmlIni::_CheckCreatable(const CZelPathEnd& end, const CZelPath& pieces) const {
    static const char* const self = "CZelXmlIni::SetText";
    // Only an element holds children that are saved (and the document has
    // one top-level element).
    if (end.parent && (end.parent->m_nType != ZEL_XMLNODE_ELEMENT || end.parent == &_RootNode()))
        ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
    for (size_t i = end.next; i < pieces.size(); ++i)
        if (!_IsName(pieces[i])) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
}

int CZelXmlIni::_CreatedType(const CZelPathEnd& end, const CZelPath& pieces) const {
    bool onlyTheRoot = !end.parent && end.next + 1 == pieces.size();
    return !onlyTheRoot && _AttribAsValue() ? ZEL_XMLNODE_ATTRIBUTE : ZEL_XMLNODE_ELEMENT;
}

// The missing pieces, made one below the other.
CZelXmlTree* CZelXmlIni::_Create(const CZelPathEnd& end, const CZelPath& pieces) {
    CZelXmlTree* parent = end.parent;
    CZelXmlTree* node = nullptr;
    for (size_t i = end.next; i < pieces.size(); ++i) {
        bool last = i + 1 == pieces.size();
        if (!parent) {
            node = NewRoot();
        } else if (last && _AttribAsValue()) {
            node = parent->NewAsFirstChild();
            node->m_nType = ZEL_XMLNODE_ATTRIBUTE;
        } else {
            node = parent->NewAsLastChild();
            parent->m_nHasEnd = 1;
        }
        node->SetName(pieces[i]);
        node->m_nHasEnd = 0;
        parent = node;
    }
    return node;
}

// Follows the pieces from `start` (or from the root element); with `create`
// the pieces not found are made one below the other, unless the file could
// not carry them (-9).
CZelXmlTree* CZelXmlIni::_FindElement(const char* first, va_list args, int create, CZelXmlTree* start,
                                      int backwards) {
    CZelPath pieces = _Pieces(first, args);
    CZelPathEnd end = _Search(pieces, start, backwards);
    if (end.node || !create) return end.node;
    _CheckCreatable(end, pieces);
    return _Create(end, pieces);
}

CZelXmlTree* CZelXmlIni::_GetValueElement(CZelXmlTree* node, int create) {
    if (!node) return nullptr;
    if (node->m_nType == ZEL_XMLNODE_ATTRIBUTE || node->m_nType == ZEL_XMLNODE_TEXT) return node;
    if (node->m_nType != ZEL_XMLNODE_ELEMENT) return nullptr;
    for (CZelXmlTree* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (child->m_nType == ZEL_XMLNODE_TEXT) return child;
    }
    if (!create) return nullptr;
    node->m_nHasEnd = 1;
    CZelXmlTree* text = node->NewAsLastChild();
    text->m_nType = ZEL_XMLNODE_TEXT;
    return text;
}

CZelXmlTree* CZelXmlIni::_FindNextByPos(_ZELPOS* pos, int create, int backwards) {
    if (!pos) return nullptr;
    CZelXmlTree* node = ToNode(pos);
    const char* name = node->m_strName.GetPtr();
    for (CZelXmlTree* s = _FindSibling(node, backwards); s; s = _FindSibling(s, backwards)) {
        if (s->m_nType != ZEL_XMLNODE_COMMENT && NameIs(s, name)) return s;
    }
    CZelXmlTree* parent = node->GetParent();
    // The top-level element can have no sibling: a document holds one.
    if (!create || !parent || !parent->GetParent()) return nullptr;

    CZelXmlTree* made;
    if (!backwards) {
        made = parent->NewAsLastChild();
    } else {
        // The new first element goes after the parent's attributes, which
        // must stay at the front of its start tag.
        CZelXmlTree* firstContent = parent->GetFirstChild();
        while (firstContent && firstContent->m_nType == ZEL_XMLNODE_ATTRIBUTE)
            firstContent = firstContent->GetNextSibling();
        made = firstContent ? firstContent->NewBefore() : parent->NewAsLastChild();
    }
    made->SetName(static_cast<const CZelString<char>&>(node->m_strName).GetPtr());
    made->m_nHasEnd = 0;
    return made;
}

CZelXmlTree* CZelXmlIni::_Locate(_ZELPOS* pos, const char* path, va_list args, int create) {
    if (!path) return ToNode(pos);
    return _FindElement(path, args, create, ToNode(pos), 0);
}

// ---------------------------------------------------------------------------
// Values and positions
// ---------------------------------------------------------------------------

int CZelXmlIni::GetIntV(int def, _ZELPOS* pos, const char* path, va_list args) {
    CZelXmlTree* value = _GetValueElement(_Locate(pos, path, args, 0), 0);
    return value ? std::atoi(value->m_strValue.GetPtr()) : def;
}

const char* CZelXmlIni::GetTextV(const char* def, _ZELPOS* pos, const char* path, va_list args) {
    CZelXmlTree* value = _GetValueElement(_Locate(pos, path, args, 0), 0);
    return value ? static_cast<const CZelString<char>&>(value->m_strValue).GetPtr() : def;
}

// Every write that succeeds comes back the same after Save and Load; what
// the file cannot carry is refused (-9) before anything is made.
int CZelXmlIni::SetTextV(const char* text, _ZELPOS* pos, const char* path, va_list args) {
    static const char* const self = "CZelXmlIni::SetText";
    if (!text) text = "";
    CZelXmlTree* node;
    if (!path) {
        node = ToNode(pos);
    } else {
        CZelPath pieces = _Pieces(path, args);
        CZelPathEnd end = _Search(pieces, ToNode(pos), 0);
        node = end.node;
        if (!node) {
            _CheckCreatable(end, pieces);
            if (!_Carries(_CreatedType(end, pieces), text)) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
            node = _Create(end, pieces);
        }
    }
    if (!node) return 0;
    if (node->m_nType == ZEL_XMLNODE_ATTRIBUTE || node->m_nType == ZEL_XMLNODE_TEXT ||
        node->m_nType == ZEL_XMLNODE_ELEMENT) {
        int type = node->m_nType == ZEL_XMLNODE_ATTRIBUTE ? ZEL_XMLNODE_ATTRIBUTE : ZEL_XMLNODE_TEXT;
        if (!_Carries(type, text)) ZelRaise(ZEL_E_INVALID_ARGUMENT, self);
    }
    CZelXmlTree* value = _GetValueElement(node, 1);
    if (!value) return 0;
    value->SetValue(text);
    return 1;
}

int CZelXmlIni::SetIntV(int number, _ZELPOS* pos, const char* path, va_list args) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    return SetTextV(text, pos, path, args);
}

_ZELPOS* CZelXmlIni::GetFirstPosV(_ZELPOS* pos, const char* path, va_list args) {
    if (!path) return _Pos(ToNode(pos));
    return _Pos(_FindElement(path, args, 0, ToNode(pos), 0));
}

_ZELPOS* CZelXmlIni::GetLastPosV(_ZELPOS* pos, const char* path, va_list args) {
    if (!path) return _Pos(ToNode(pos));
    return _Pos(_FindElement(path, args, 0, ToNode(pos), 1));
}

// The variadic forms end their argument list however the call is left.
int CZelXmlIni::GetInt(int def, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    CZelScopeExit end([&] { va_end(args); });
    return GetIntV(def, pos, path, args);
}
const char* CZelXmlIni::GetText(const char* def, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    CZelScopeExit end([&] { va_end(args); });
    return GetTextV(def, pos, path, args);
}
int CZelXmlIni::SetInt(int value, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    CZelScopeExit end([&] { va_end(args); });
    return SetIntV(value, pos, path, args);
}
int CZelXmlIni::SetText(const char* text, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    CZelScopeExit end([&] { va_end(args); });
    return SetTextV(text, pos, path, args);
}
_ZELPOS* CZelXmlIni::GetFirstPos(_ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    CZelScopeExit end([&] { va_end(args); });
    return GetFirstPosV(pos, path, args);
}
_ZELPOS* CZelXmlIni::GetLastPos(_ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    CZelScopeExit end([&] { va_end(args); });
    return GetLastPosV(pos, path, args);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

int CZelXmlIni::Load(const char* path, int* errLine) {
    enum { kBlock = 1024 };
    if (!path) ZelRaise(ZEL_E_NULL_ARGUMENT, kLoad);
    // Only regular files: a FIFO is not waited for; a directory or a device
    // gives a failed read.
    int fd = ZelSysOpenRegularFile(path);
    if (fd == -1) ZelRaise(ZEL_E_FILE_OPEN, kLoad);
    if (fd < 0) ZelRaise(ZEL_E_FILE_READ, kLoad);
    CZelSysFd file(fd);

    // Read to the end, however long the file says it is (files of the
    // kernel say 0), in blocks that grow with the text.
    CZelString<char> text(kBlock, kBlock);
    unsigned len = 0;
    for (;;) {
        unsigned block = len > static_cast<unsigned>(kBlock) ? len : static_cast<unsigned>(kBlock);
        char* data = text.SetSize(ZelCountSum(len, block, kLoad, 1));
        size_t got;
        if (!ZelSysReadFull(fd, data + len, block, got)) ZelRaise(ZEL_E_FILE_READ, kLoad);
        len += static_cast<unsigned>(got);
        data[len] = 0;
        if (got < block) break;
    }
    file.Close();

    // The text counts up to its first zero byte.
    const char* data = text.GetPtr();
    int rc = Parse(data, static_cast<unsigned>(std::strlen(data)), 0);
    _TrimTexts();
    if (rc != ZEL_OK) {
        if (errLine) GetErrLineAndPos(errLine, nullptr);
        ZelRaise(rc, kLoad);
    }
    return ZEL_OK;
}

// Saved documents are indented: every text run is followed by a line feed
// and the indentation of the next line, which the parser keeps as the end of
// the text. They are dropped so that a saved value reads back as it was.
void CZelXmlIni::_TrimTexts() {
    CZelXmlTree& top = GetInternalRoot();
    for (CZelXmlTree* node = GetRoot(); node; node = CZelXmlTree::NextInWalk(node, &top, true)) {
        if (node->m_nType != ZEL_XMLNODE_TEXT) continue;
        const char* value = node->m_strValue.GetPtr();
        unsigned len = node->m_strValue.GetLen();
        unsigned keep = len;
        while (keep && (value[keep - 1] == ' ' || value[keep - 1] == '\t' || value[keep - 1] == '\n' ||
                        value[keep - 1] == '\r'))
            --keep;
        if (keep != len) node->m_strValue.SetSize(keep + 1);
    }
}

int CZelXmlIni::Save(const char* path) {
    if (!path) ZelRaise(ZEL_E_NULL_ARGUMENT, kSave);
    CZelString<char> text(1024, 1024);
    try {
        Generate(text, 1, 0);
    } catch (const CZelException& e) {
        ZelRaise(e.GetRC(), kSave);
    }
    const char* data = text.GetPtr();
    size_t len = std::strlen(data);

    // Written beside the old file, which it replaces only once everything
    // was written and flushed.
    CZelFileReplacement file;
    if (!file.Open(path)) ZelRaise(ZEL_E_FILE_OPEN, kSave);
    if (!file.Write(data, len) || !file.Commit()) ZelRaise(ZEL_E_FILE_WRITE, kSave);
    return ZEL_OK;
}

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------

void CZelXmlIni::PrintTree(CZelXmlTree* node, int indent) {
    if (!node) return;
    const CZelXmlTree* stop = node->GetParent();
    int depth = indent;
    const CZelXmlTree* n = node;
    while (n) {
        const char* name = n->m_strName.GetPtr();
        const char* value = n->m_strValue.GetPtr();
        std::printf("%*s", depth > 0 ? depth : 0, "");
        if (!*value)
            std::printf("+%s\n", name);
        else if (*name)
            std::printf("%s = %s\n", name, value);
        else
            std::printf("Value = %s\n", value);

        if (const CZelXmlTree* child = n->GetFirstChild()) {
            n = child;
            ++depth;
            continue;
        }
        while (n) {
            if (const CZelXmlTree* next = n->GetNextSibling()) {
                n = next;
                break;
            }
            n = n->GetParent();
            --depth;
            if (n == stop) n = nullptr;
        }
    }
}
