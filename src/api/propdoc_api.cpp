// Exported property XML document functions.
#include <cstring>

#include "frame/frame.h"
#include "propdoc/property_document.h"
#include "zel/zel_map.h"

namespace {
// The object behind a handle that has passed its check.
CZelObject& ObjectOf(ZELOBJ* object) { return ZelObjectAs<CZelObject>(object); }

// Copies the document when it fits; otherwise the size needed and -9,
// returned directly without a last error.
int CopyOut(const CZelString<char>& document, char* buffer, unsigned* size) {
    unsigned n = document.GetLen();
    // The `>=` keeps room for the terminating zero. A document of 10 characters needs 11 bytes:
    // with `*size` 10 the call fails and sets it to 11, with 11 it copies.
    if (n >= *size) {
        *size = n + 1;
        return ZEL_E_INVALID_ARGUMENT;
    }
    // The extra byte is the terminator. On success `*size` keeps the caller's value, so the length
    // has to be taken from the text.
    memcpy(buffer, document.GetPtr(), n + 1);
    return ZEL_OK;
}
}  // namespace

ZEL_API int zelPropertyGetPropertiesXML(ZELOBJ* object, int* ids, int start, int count, char* buffer,
                                        unsigned* size) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK_ARG(buffer);
        // Needed here because CopyOut reads and writes `*size` without testing the pointer.
        ZEL_CHECK_ARG(size);
        CZelString<char> document;
        // The document is built in full even if the caller only wants its size. For that, `*size`
        // can be 0, but `buffer` must still not be null.
        ZelGetPropertiesXML(o, ids, start, count, document);
        return CopyOut(document, buffer, size);
    });
}

// A sizing call and the call that follows each build a new document, so the second can again ask
// for more room if properties changed in between.
ZEL_API int zelPropertyGetAllPropertiesXML(ZELOBJ* object, char* buffer, unsigned* size, int descent) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK_ARG(buffer);
        ZEL_CHECK_ARG(size);
        CZelString<char> document;
        ZelGetAllPropertiesXML(o, document, descent);
        return CopyOut(document, buffer, size);
    });
}

ZEL_API int zelPropertySetPropertiesXML(ZELOBJ* object, const char* xml) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK_ARG(xml);
        ZEL_CHECK(o.ChangeStatus());
        ZelSetPropertiesXML(o, xml);
        return ZEL_OK;
    });
}
