// Exported functions of XML INI documents (zelXmlIni*). The handle is a
// plain container: a null one is refused with -19 and no type is checked.
// Reads give their default and writes 0 when anything fails below; the
// failure is kept as the thread's last error.
#include "frame/frame.h"
#include "xml/xmlini.h"
#include "zel/zel_xml.h"

#include <new>

namespace {

// The object behind a handle that has passed its check.
CZelXmlIni& Ini(ZELXMLINI* xmlini) { return *reinterpret_cast<CZelXmlIni*>(xmlini); }

// The bodies shared by the variadic functions and their va_list forms; each
// is named after the va_list form.
int GetIntV(ZELXMLINI* x, int def, _ZELPOS* pos, const char* path, va_list args) {
    return ZelFrameOr("zelXmlIniGetIntV", def, [&](auto& self) {
        ZEL_CHECK_CONTAINER(x);
        return Ini(x).GetIntV(def, pos, path, args);
    });
}

const char* GetTextV(ZELXMLINI* x, const char* def, _ZELPOS* pos, const char* path, va_list args) {
    return ZelFrameOr("zelXmlIniGetTextV", def, [&](auto& self) {
        ZEL_CHECK_CONTAINER(x);
        return Ini(x).GetTextV(def, pos, path, args);
    });
}

int SetIntV(ZELXMLINI* x, int value, _ZELPOS* pos, const char* path, va_list args) {
    return ZelFrameOr("zelXmlIniSetIntV", 0, [&](auto& self) {
        ZEL_CHECK_CONTAINER(x);
        return Ini(x).SetIntV(value, pos, path, args);
    });
}

int SetTextV(ZELXMLINI* x, const char* text, _ZELPOS* pos, const char* path, va_list args) {
    return ZelFrameOr("zelXmlIniSetTextV", 0, [&](auto& self) {
        ZEL_CHECK_CONTAINER(x);
        return Ini(x).SetTextV(text, pos, path, args);
    });
}

_ZELPOS* FirstPosV(ZELXMLINI* x, _ZELPOS* pos, const char* path, va_list args) {
    return ZelFrameOr("zelXmlIniGetFirstPosV", static_cast<_ZELPOS*>(nullptr), [&](auto& self) {
        ZEL_CHECK_CONTAINER(x);
        return Ini(x).GetFirstPosV(pos, path, args);
    });
}

_ZELPOS* LastPosV(ZELXMLINI* x, _ZELPOS* pos, const char* path, va_list args) {
    return ZelFrameOr("zelXmlIniGetLastPosV", static_cast<_ZELPOS*>(nullptr), [&](auto& self) {
        ZEL_CHECK_CONTAINER(x);
        return Ini(x).GetLastPosV(pos, path, args);
    });
}

_ZELPOS* NeighbourPos(const char* function, ZELXMLINI* x, _ZELPOS* pos, int create, int backwards) {
    return ZelFrameOr(function, static_cast<_ZELPOS*>(nullptr), [&](auto& self) -> _ZELPOS* {
        ZEL_CHECK_CONTAINER(x);
        CZelXmlIni& ini = Ini(x);
        return backwards ? ini.GetPrevPos(pos, create) : ini.GetNextPos(pos, create);
    });
}

}  // namespace

ZEL_API int zelXmlIniCreate(ZELXMLINI** out) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(out);
        CZelXmlIni* ini = new (std::nothrow) CZelXmlIni;
        if (!ini) return self.Fail(ZEL_E_NO_MEMORY);
        *out = reinterpret_cast<ZELXMLINI*>(ini);
        return ZEL_OK;
    });
}

ZEL_API void zelXmlIniDestroy(ZELXMLINI* xmlini) { delete reinterpret_cast<CZelXmlIni*>(xmlini); }

ZEL_API int zelXmlIniLoad(ZELXMLINI* xmlini, const char* path, int* errLine) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(xmlini);
        return Ini(xmlini).Load(path, errLine);
    });
}

ZEL_API int zelXmlIniSave(ZELXMLINI* xmlini, const char* path) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(xmlini);
        return Ini(xmlini).Save(path);
    });
}

ZEL_API int zelXmlIniGetInt(ZELXMLINI* xmlini, int defaultValue, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    int result = GetIntV(xmlini, defaultValue, pos, path, args);
    va_end(args);
    return result;
}

ZEL_API int zelXmlIniGetIntV(ZELXMLINI* xmlini, int defaultValue, _ZELPOS* pos, const char* path, va_list args) {
    return GetIntV(xmlini, defaultValue, pos, path, args);
}

ZEL_API const char* zelXmlIniGetText(ZELXMLINI* xmlini, const char* defaultValue, _ZELPOS* pos,
                                     const char* path, ...) {
    va_list args;
    va_start(args, path);
    const char* result = GetTextV(xmlini, defaultValue, pos, path, args);
    va_end(args);
    return result;
}

ZEL_API const char* zelXmlIniGetTextV(ZELXMLINI* xmlini, const char* defaultValue, _ZELPOS* pos,
                                      const char* path, va_list args) {
    return GetTextV(xmlini, defaultValue, pos, path, args);
}

ZEL_API int zelXmlIniSetInt(ZELXMLINI* xmlini, int value, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    int result = SetIntV(xmlini, value, pos, path, args);
    va_end(args);
    return result;
}

ZEL_API int zelXmlIniSetIntV(ZELXMLINI* xmlini, int value, _ZELPOS* pos, const char* path, va_list args) {
    return SetIntV(xmlini, value, pos, path, args);
}

ZEL_API int zelXmlIniSetText(ZELXMLINI* xmlini, const char* text, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    int result = SetTextV(xmlini, text, pos, path, args);
    va_end(args);
    return result;
}

ZEL_API int zelXmlIniSetTextV(ZELXMLINI* xmlini, const char* text, _ZELPOS* pos, const char* path,
                              va_list args) {
    return SetTextV(xmlini, text, pos, path, args);
}

ZEL_API _ZELPOS* zelXmlIniGetFirstPos(ZELXMLINI* xmlini, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    _ZELPOS* result = FirstPosV(xmlini, pos, path, args);
    va_end(args);
    return result;
}

ZEL_API _ZELPOS* zelXmlIniGetFirstPosV(ZELXMLINI* xmlini, _ZELPOS* pos, const char* path, va_list args) {
    return FirstPosV(xmlini, pos, path, args);
}

ZEL_API _ZELPOS* zelXmlIniGetLastPos(ZELXMLINI* xmlini, _ZELPOS* pos, const char* path, ...) {
    va_list args;
    va_start(args, path);
    _ZELPOS* result = LastPosV(xmlini, pos, path, args);
    va_end(args);
    return result;
}

ZEL_API _ZELPOS* zelXmlIniGetLastPosV(ZELXMLINI* xmlini, _ZELPOS* pos, const char* path, va_list args) {
    return LastPosV(xmlini, pos, path, args);
}

ZEL_API _ZELPOS* zelXmlIniGetNextPos(ZELXMLINI* xmlini, _ZELPOS* pos) {
    return NeighbourPos(__func__, xmlini, pos, 0, 0);
}

ZEL_API _ZELPOS* zelXmlIniGetPrevPos(ZELXMLINI* xmlini, _ZELPOS* pos) {
    return NeighbourPos(__func__, xmlini, pos, 0, 1);
}

ZEL_API _ZELPOS* zelXmlIniGetNextPosCreate(ZELXMLINI* xmlini, _ZELPOS* pos) {
    return NeighbourPos(__func__, xmlini, pos, 1, 0);
}

ZEL_API _ZELPOS* zelXmlIniGetPrevPosCreate(ZELXMLINI* xmlini, _ZELPOS* pos) {
    return NeighbourPos(__func__, xmlini, pos, 1, 1);
}

ZEL_API unsigned zelXmlIniSetOptionFlags(ZELXMLINI* xmlini, unsigned flags) {
    return xmlini ? reinterpret_cast<CZelXmlIni*>(xmlini)->SetOptionFlags(flags) : 0;
}

ZEL_API unsigned zelXmlIniClearOptionFlags(ZELXMLINI* xmlini, unsigned flags) {
    return xmlini ? reinterpret_cast<CZelXmlIni*>(xmlini)->ClearOptionFlags(flags) : 0;
}

ZEL_API unsigned zelXmlIniGetOptionFlags(ZELXMLINI* xmlini) {
    return xmlini ? reinterpret_cast<CZelXmlIni*>(xmlini)->GetOptionFlags() : 0;
}
