// Exported property functions and the functions on any property-bearing
// object.
#include <cstring>

#include "frame/frame.h"
#include "props/object.h"
#include "zel/zel_props.h"

namespace {

// The object behind a handle that has passed its check.
CZelObject& ObjectOf(ZELOBJ* object) { return ZelObjectAs<CZelObject>(object); }

// The value `id` selects: the entry `index` of an indexed property (made when
// missing), or the plain property's value (the index is ignored).
CZelVariant& ValueOf(CZelObject& object, int id, int index) {
    // The property comes back as a reference, so there is no null to test; an unknown id is
    // FindProperty's to deal with.
    CZelProperty& property = object.FindProperty(id);
    // Both branches yield a reference to the stored value, so a Set on the result changes the
    // property itself. Since the indexed branch adds missing entries, even a getter that comes
    // through here can enlarge the property.
    return property.IsIndexed() ? property[index] : property.Get();
}

// As above, through the const access: a missing entry raises -7.
const CZelVariant& ExistingValueOf(const CZelObject& object, int id, int index) {
    // The const object selects the const forms of FindProperty and of the index operator, and that
    // is what keeps a lookup from adding an entry.
    const CZelProperty& property = object.FindProperty(id);
    return property.IsIndexed() ? property[index] : property.Get();
}

}  // namespace

ZEL_API int zelPropertySetInteger(ZELOBJ* object, int id, int index, int value) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK(o.ChangeStatus());
        ValueOf(o, id, index).Set(value);
        return ZEL_OK;
    });
}

ZEL_API int zelPropertySetText(ZELOBJ* object, int id, int index, const char* text, int length) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK(o.ChangeStatus());
        if (length < 0) return self.Fail(ZEL_E_INVALID_ARGUMENT);
        // The text is copied out first, so it may even point into the
        // property's own storage. A null text is the empty text.
        CZelString<char> copy;
        if (text) {
            unsigned n = length ? _zelnlen(text, static_cast<unsigned>(length)) : _zellen(text);
            Copy(copy, text, n);
        }
        ValueOf(o, id, index).Set(copy);
        return ZEL_OK;
    });
}

ZEL_API int zelPropertySetBinary(ZELOBJ* object, int id, int index, const unsigned char* data, unsigned size) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK(o.ChangeStatus());
        if (size) ZEL_CHECK_ARG(data);
        CZelArray<unsigned char> copy(data, size, 1, 0);
        ValueOf(o, id, index).Set(copy);
        return ZEL_OK;
    });
}

ZEL_API int zelPropertySetObject(ZELOBJ* object, int id, int index, ZELOBJ* value) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK(o.ChangeStatus());
        ValueOf(o, id, index).Set(static_cast<const CZelBase*>(ZelObject(value)));
        return ZEL_OK;
    });
}

ZEL_API int zelPropertySetPtr(ZELOBJ* object, int id, int index, const void* pointer) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK(o.ChangeStatus());
        ValueOf(o, id, index).Set(pointer);
        return ZEL_OK;
    });
}

// Reads through ValueOf, so asking an indexed property for an entry it lacks adds that entry
// instead of failing, and zelPropertyGetCount then reports more.
ZEL_API int zelPropertyGetInteger(ZELOBJ* object, int id, int index, int* value) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK_ARG(value);
        *value = ValueOf(o, id, index).GetInt();
        return ZEL_OK;
    });
}

ZEL_API int zelPropertyGetText(ZELOBJ* object, int id, int index, const char** text, unsigned* length) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK_ARG(text);
        // The caller gets a pointer into the property's own storage, not a copy. It must not be
        // freed, and it should be copied before the value is set again or the object is destroyed.
        const CZelString<char>& stored = ValueOf(o, id, index).GetText();
        const char* p = stored.GetPtr();
        unsigned len = stored.GetLen();
        *text = p;
        // The length is optional, but it is the only way to notice a zero character inside the
        // text.
        if (length) *length = len;
        return ZEL_OK;
    });
}

ZEL_API int zelPropertyGetBinary(ZELOBJ* object, int id, int index, const unsigned char** data, unsigned* size) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK_ARG(data);
        // As with text, the bytes stay owned by the property and the pointer is good only while
        // the value is unchanged.
        const CZelArray<unsigned char>& stored = ValueOf(o, id, index).GetBin();
        *data = stored.GetPtr();
        // Without the size the caller cannot tell where the bytes end, since binary data has no
        // terminator.
        if (size) *size = stored.GetUsed();
        return ZEL_OK;
    });
}

// The handle refers to the object held by the value; no new object is made for the caller.
ZEL_API int zelPropertyGetObject(ZELOBJ* object, int id, int index, ZELOBJ** value) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK_ARG(value);
        *value = ZelToHandle(ValueOf(o, id, index).GetObject());
        return ZEL_OK;
    });
}

// Uses the const lookup, unlike the integer, text, binary and object getters: a missing entry of
// an indexed property is an error here and the property does not grow.
ZEL_API int zelPropertyGetPtr(ZELOBJ* object, int id, int index, const void** pointer) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK_ARG(pointer);
        *pointer = ExistingValueOf(o, id, index).GetPtr();
        return ZEL_OK;
    });
}

// Counts for the property as a whole, so no index is taken. Entries added by earlier reads through
// ValueOf are part of the count.
ZEL_API int zelPropertyGetCount(ZELOBJ* object, int id, unsigned* count) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK_ARG(count);
        *count = o.FindProperty(id).GetCount();
        return ZEL_OK;
    });
}

ZEL_API int zelPropertyAttachExternalInteger(ZELOBJ* object, int id, int* variable) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK(o.ChangeStatus());
        ZEL_CHECK_ARG(variable);
        o.FindProperty(id).AttachExternalInteger(*variable);
        return ZEL_OK;
    });
}

ZEL_API int zelPropertyAttachExternalText(ZELOBJ* object, int id, char* buffer, unsigned size) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        CZelObject& o = ObjectOf(object);
        ZEL_CHECK(o.ChangeStatus());
        ZEL_CHECK_ARG(buffer);
        o.FindProperty(id).AttachExternalText(buffer, size);
        return ZEL_OK;
    });
}

ZEL_API int zelObjectNewPropColl(ZELOBJ* object, int firstId, int count, const int* descriptors) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        ZEL_CHECK(ObjectOf(object).ChangeStatus());
        ObjectOf(object).NewPropertySet(firstId, count, descriptors);
        return ZEL_OK;
    });
}

ZEL_API int zelObjectNewPropNameLookup(ZELOBJ* object, const ZEL_PROPNAME_ENTRY* table, int count) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        ZEL_CHECK(ObjectOf(object).ChangeStatus());
        ObjectOf(object).NewPropertyNameLookup(table, count);
        return ZEL_OK;
    });
}

ZEL_API int zelObjectOnNotify(ZELOBJ* object, int a, int b, ZELOBJ* related) {
    return ZelFrame(__func__, [&](auto& self) -> int {
        ZEL_CHECK_HANDLE(object, ZEL_TYPE_ANY_OBJECT);
        // Only the notified object is checked; `related` is converted without a type check, and
        // both numbers go to the object as they are.
        ObjectOf(object).OnNotify(a, b, ZelObject(related));
        return ZEL_OK;
    });
}

// Works through the exported setters, so the handle is checked by them and not here. The two
// writes are not one unit: if the text fails after the code was stored, the new code stays next to
// the old text.
ZEL_API int zelObjectSetError(ZELOBJ* object, int code, const char* text) {
    return ZelFrame(__func__, [&](const char*) {
        int rc = zelPropertySetInteger(object, ZEL_PROP_ERROR_CODE, 0, code);
        // Failures are negative. Stopping here leaves the message unchanged when the code could
        // not be stored.
        if (rc < 0) return rc;
        // strlen must not see a null pointer. The resulting length of 0 makes zelPropertySetText
        // measure the text itself, which gives 0 again, so the message is cleared.
        if (!text) text = "";
        return zelPropertySetText(object, ZEL_PROP_ERROR_MSG, 0, text, static_cast<int>(std::strlen(text)));
    });
}
