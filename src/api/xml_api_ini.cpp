// Exported INI functions. The handle is a plain container, checked only for
// null.
#include "frame/frame.h"
#include "util/zel_handles.h"
#include "xml/ini.h"
#include "zel/zel_ini.h"

namespace {

CZelIni& Ini(ZELINI* handle, const char* function) {
    if (!handle) ZelRaise(ZEL_E_NULL_OBJECT, function);
    return *reinterpret_cast<CZelIni*>(handle);
}

}  // namespace

ZEL_API int zelIniCreate(ZELINI** out) {
    return ZelFrame(__func__, [&](const char* self) {
        ZelCheckArg(out, self);
        *out = reinterpret_cast<ZELINI*>(new CZelIni());
        return ZEL_OK;
    });
}

ZEL_API void zelIniDestroy(ZELINI* ini) { delete reinterpret_cast<CZelIni*>(ini); }

ZEL_API int zelIniLoad(ZELINI* ini, const char* path) {
    return ZelFrameOr(__func__, 0, [&](const char* self) { return Ini(ini, self).Load(path); });
}

ZEL_API int zelIniSave(ZELINI* ini, const char* path) {
    return ZelFrameOr(__func__, 0, [&](const char* self) { return Ini(ini, self).Save(path); });
}

ZEL_API int zelIniGetInt(ZELINI* ini, const char* section, const char* key, int defaultValue) {
    return ZelFrameOr(__func__, defaultValue,
                      [&](const char* self) { return Ini(ini, self).GetInt(section, key, defaultValue); });
}

ZEL_API const char* zelIniGetText(ZELINI* ini, const char* section, const char* key, const char* defaultValue,
                                  ZELSTR* out) {
    return ZelFrameOr(__func__, static_cast<const char*>(nullptr), [&](const char* self) {
        CZelIni& text = Ini(ini, self);
        ZelCheckArg(out, self);
        return text.GetText(section, key, defaultValue, *ZelUtilObject(out));
    });
}

ZEL_API int zelIniSetInt(ZELINI* ini, const char* section, const char* key, int value) {
    return ZelFrameOr(__func__, 0, [&](const char* self) { return Ini(ini, self).SetInt(section, key, value); });
}

ZEL_API int zelIniSetText(ZELINI* ini, const char* section, const char* key, const char* text) {
    return ZelFrameOr(__func__, 0, [&](const char* self) { return Ini(ini, self).SetText(section, key, text); });
}
