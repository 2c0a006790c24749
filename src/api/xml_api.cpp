// Exported functions of the library's own XML documents (zelXml*). The
// handles are plain containers: a null one is refused with -19, and no type
// is checked.
#include "frame/frame.h"
#include "xml/xml.h"
#include "zel/zel_xml.h"

#include <new>

namespace {

// The objects behind handles that have passed their checks.
CZelXml& Doc(ZELXML* xml) { return *reinterpret_cast<CZelXml*>(xml); }
CZelXmlTree& Elem(ZELXMLELEM* elem) { return *reinterpret_cast<CZelXmlTree*>(elem); }

inline CZelXmlTree* Node(ZELXMLELEM* elem) { return reinterpret_cast<CZelXmlTree*>(elem); }
inline ZELXMLELEM* ToHandle(CZelXmlTree* node) { return reinterpret_cast<ZELXMLELEM*>(node); }

// The shared body of the functions that hand out a node of the tree.
template <class Step>
int NodeOut(const char* function, ZELXMLELEM** out, ZELXMLELEM* elem, Step step) {
    return ZelFrame(function, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(elem);
        CZelXmlTree& node = Elem(elem);
        ZEL_CHECK_ARG(out);
        *out = ToHandle(step(node));
        return ZEL_OK;
    });
}

}  // namespace

ZEL_API int zelXmlCreate(ZELXML** out) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(out);
        CZelXml* xml = new (std::nothrow) CZelXml;
        if (!xml) return self.Fail(ZEL_E_NO_MEMORY);
        *out = reinterpret_cast<ZELXML*>(xml);
        return ZEL_OK;
    });
}

ZEL_API void zelXmlDestroy(ZELXML* xml) { delete reinterpret_cast<CZelXml*>(xml); }

ZEL_API int zelXmlParse(ZELXML* xml, const char* buffer, unsigned length, int skipSpecial) {
    if (!xml) return ZEL_E_NULL_OBJECT;
    if (!buffer && length) return ZEL_E_NULL_ARGUMENT;
    return reinterpret_cast<CZelXml*>(xml)->Parse(buffer, length, skipSpecial);
}

ZEL_API int zelXmlGenerate(ZELXML* xml, ZELSTR* out, int pretty, int skipSpecial) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(xml);
        CZelXml& doc = Doc(xml);
        ZEL_CHECK_ARG(out);
        doc.Generate(*reinterpret_cast<CZelString<char>*>(out), pretty, skipSpecial);
        return ZEL_OK;
    });
}

ZEL_API ZELXMLELEM* zelXmlGetRoot(ZELXML* xml) {
    return ZelFrameOr(__func__, static_cast<ZELXMLELEM*>(nullptr), [&](auto& self) {
        ZEL_CHECK_CONTAINER(xml);
        return ToHandle(Doc(xml).GetRoot());
    });
}

ZEL_API int zelXmlNewRoot(ZELXMLELEM** out, ZELXML* xml) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(xml);
        CZelXml& doc = Doc(xml);
        ZEL_CHECK_ARG(out);
        *out = ToHandle(doc.NewRoot());
        return ZEL_OK;
    });
}

ZEL_API void zelXmlEmpty(ZELXML* xml) {
    if (xml) reinterpret_cast<CZelXml*>(xml)->Empty();
}

ZEL_API void zelXmlGetErrLineAndPos(ZELXML* xml, int* line, int* pos) {
    if (xml) reinterpret_cast<CZelXml*>(xml)->GetErrLineAndPos(line, pos);
}

ZEL_API int zelXmlGetErrPos(ZELXML* xml) { return xml ? reinterpret_cast<CZelXml*>(xml)->GetErrPos() : 0; }

ZEL_API const char* zelXmlElemName(ZELXMLELEM* elem) {
    return ZelFrameOr(__func__, static_cast<const char*>(nullptr), [&](auto& self) -> const char* {
        ZEL_CHECK_CONTAINER(elem);
        return Elem(elem).m_strName.GetPtr();
    });
}

ZEL_API const char* zelXmlElemValue(ZELXMLELEM* elem) {
    return ZelFrameOr(__func__, static_cast<const char*>(nullptr), [&](auto& self) -> const char* {
        ZEL_CHECK_CONTAINER(elem);
        return Elem(elem).m_strValue.GetPtr();
    });
}

ZEL_API int zelXmlElemType(ZELXMLELEM* elem) { return elem ? Node(elem)->m_nType : 0; }

ZEL_API int zelXmlElemHasEnd(ZELXMLELEM* elem) { return elem ? Node(elem)->m_nHasEnd : 0; }

ZEL_API int zelXmlSetElemName(ZELXMLELEM* elem, const char* text) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(elem);
        Elem(elem).SetName(text);
        return ZEL_OK;
    });
}

ZEL_API int zelXmlSetElemValue(ZELXMLELEM* elem, const char* text) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(elem);
        Elem(elem).SetValue(text);
        return ZEL_OK;
    });
}

ZEL_API int zelXmlSetElemNameW(ZELXMLELEM* elem, const wchar_t* text) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(elem);
        Elem(elem).SetName(text);
        return ZEL_OK;
    });
}

ZEL_API int zelXmlSetElemValueW(ZELXMLELEM* elem, const wchar_t* text) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(elem);
        Elem(elem).SetValue(text);
        return ZEL_OK;
    });
}

ZEL_API void zelXmlSetElemType(ZELXMLELEM* elem, int type) {
    if (elem) Node(elem)->m_nType = type;
}

ZEL_API void zelXmlSetElemHasEnd(ZELXMLELEM* elem, int hasEnd) {
    if (elem) Node(elem)->m_nHasEnd = hasEnd;
}

ZEL_API int zelXmlGetParent(ZELXMLELEM** out, ZELXMLELEM* elem) {
    return NodeOut(__func__, out, elem, [](CZelXmlTree& n) { return n.GetParent(); });
}

ZEL_API int zelXmlGetFirstChild(ZELXMLELEM** out, ZELXMLELEM* elem) {
    return NodeOut(__func__, out, elem, [](CZelXmlTree& n) { return n.GetFirstChild(); });
}

ZEL_API int zelXmlGetLastChild(ZELXMLELEM** out, ZELXMLELEM* elem) {
    return NodeOut(__func__, out, elem, [](CZelXmlTree& n) { return n.GetLastChild(); });
}

ZEL_API int zelXmlGetPrevSibling(ZELXMLELEM** out, ZELXMLELEM* elem) {
    return NodeOut(__func__, out, elem, [](CZelXmlTree& n) { return n.GetPrevSibling(); });
}

ZEL_API int zelXmlGetNextSibling(ZELXMLELEM** out, ZELXMLELEM* elem) {
    return NodeOut(__func__, out, elem, [](CZelXmlTree& n) { return n.GetNextSibling(); });
}

ZEL_API int zelXmlNewAsFirstChild(ZELXMLELEM** out, ZELXMLELEM* elem) {
    return NodeOut(__func__, out, elem, [](CZelXmlTree& n) { return n.NewAsFirstChild(); });
}

ZEL_API int zelXmlNewAsLastChild(ZELXMLELEM** out, ZELXMLELEM* elem) {
    return NodeOut(__func__, out, elem, [](CZelXmlTree& n) { return n.NewAsLastChild(); });
}

ZEL_API int zelXmlNewAfter(ZELXMLELEM** out, ZELXMLELEM* elem) {
    return NodeOut(__func__, out, elem, [](CZelXmlTree& n) { return n.NewAfter(); });
}

ZEL_API int zelXmlNewBefore(ZELXMLELEM** out, ZELXMLELEM* elem) {
    return NodeOut(__func__, out, elem, [](CZelXmlTree& n) { return n.NewBefore(); });
}
