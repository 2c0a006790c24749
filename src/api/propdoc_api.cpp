// Exported property XML document functions.
#include <cstring>

#include "frame/frame.h"
#include "propdoc/property_document.h"
#include "zel/zel_map.h"

namespace {
CZelObject& ObjectOf(ZELOBJ* object, const char* function) {
    return ZelHandle<CZelObject>(object, ZEL_TYPE_ANY_OBJECT, function);
}

// Copies the document when it fits; otherwise the size needed and -9,
// returned directly without a last error.
int CopyOut(const CZelString<char>& document, char* buffer, unsigned* size) {
    unsigned n = document.GetLen();
    if (n >= *size) {
        *size = n + 1;
        return ZEL_E_INVALID_ARGUMENT;
    }
    memcpy(buffer, document.GetPtr(), n + 1);
    return ZEL_OK;
}
}  // namespace

ZEL_API int zelPropertyGetPropertiesXML(ZELOBJ* object, int* ids, int start, int count, char* buffer,
                                        unsigned* size) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelObject& o = ObjectOf(object, self);
        ZelCheckArg(buffer, self);
        ZelCheckArg(size, self);
        CZelString<char> document;
        ZelGetPropertiesXML(o, ids, start, count, document);
        return CopyOut(document, buffer, size);
    });
}

ZEL_API int zelPropertyGetAllPropertiesXML(ZELOBJ* object, char* buffer, unsigned* size, int descent) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelObject& o = ObjectOf(object, self);
        ZelCheckArg(buffer, self);
        ZelCheckArg(size, self);
        CZelString<char> document;
        ZelGetAllPropertiesXML(o, document, descent);
        return CopyOut(document, buffer, size);
    });
}

ZEL_API int zelPropertySetPropertiesXML(ZELOBJ* object, const char* xml) {
    return ZelFrame(__func__, [&](const char* self) {
        CZelObject& o = ObjectOf(object, self);
        ZelCheckArg(xml, self);
        ZelSetPropertiesXML(o, xml);
        return ZEL_OK;
    });
}
