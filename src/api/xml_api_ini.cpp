// Exported INI functions. The handle is a plain container, checked only for
// null.
#include "frame/frame.h"
#include "util/zel_handles.h"
#include "xml/ini.h"
#include "zel/zel_ini.h"

namespace {

// The object behind a handle that has passed its check.
CZelIni& Ini(ZELINI* handle) { return *reinterpret_cast<CZelIni*>(handle); }

}  // namespace

ZEL_API int zelIniCreate(ZELINI** out) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_ARG(out);
        *out = reinterpret_cast<ZELINI*>(new CZelIni());
        return ZEL_OK;
    });
}

ZEL_API void zelIniDestroy(ZELINI* ini) { delete reinterpret_cast<CZelIni*>(ini); }

ZEL_API int zelIniLoad(ZELINI* ini, const char* path) {
    return ZelFrameOr(__func__, 0, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(ini);
        return Ini(ini).Load(path);
    });
}

ZEL_API int zelIniSave(ZELINI* ini, const char* path) {
    return ZelFrameOr(__func__, 0, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(ini);
        return Ini(ini).Save(path);
    });
}

ZEL_API int zelIniGetInt(ZELINI* ini, const char* section, const char* key, int defaultValue) {
    return ZelFrameOr(__func__, defaultValue, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(ini);
        return Ini(ini).GetInt(section, key, defaultValue);
    });
}

ZEL_API const char* zelIniGetText(ZELINI* ini, const char* section, const char* key, const char* defaultValue,
                                  ZELSTR* out) {
    return ZelFrameOr(__func__, static_cast<const char*>(nullptr), [&](auto& self) -> const char* {
        ZEL_CHECK_CONTAINER(ini);
        CZelIni& text = Ini(ini);
        ZEL_CHECK_ARG(out);
        return text.GetText(section, key, defaultValue, *ZelUtilObject(out));
    });
}

ZEL_API int zelIniSetInt(ZELINI* ini, const char* section, const char* key, int value) {
    return ZelFrameOr(__func__, 0, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(ini);
        return Ini(ini).SetInt(section, key, value);
    });
}

ZEL_API int zelIniSetText(ZELINI* ini, const char* section, const char* key, const char* text) {
    return ZelFrameOr(__func__, 0, [&](auto& self) -> int {
        ZEL_CHECK_CONTAINER(ini);
        return Ini(ini).SetText(section, key, text);
    });
}
