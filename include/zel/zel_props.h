/* Numbered, typed properties of property-bearing objects (maps, cards,
 * adapters, connections): reading and writing values, indexed entries,
 * attaching caller variables, adding property sets and name tables, and the
 * error and notification functions that act on any such object.
 *
 * Every function here takes the handle of a property-bearing object: a null
 * handle gives -19, a handle of another family -18. A property id that no set
 * of the object holds gives -4; an access of the wrong type gives -5. For the
 * value functions `index` selects the entry of an indexed property and is
 * ignored for a plain one. */
#ifndef ZEL_PROPS_H
#define ZEL_PROPS_H

#include "zel_base.h"

/* Property descriptors: the value type in the low 8 bits, plus flags. */
#define ZEL_PROP_INTEGER 1
#define ZEL_PROP_TEXT 2
#define ZEL_PROP_BINARY 3
#define ZEL_PROP_OBJECT 4
#define ZEL_PROP_POINTER 5
#define ZEL_PROP_TYPE_MASK 0xFF
#define ZEL_PROP_MAPPED 0x4000  /* served by the object's own mapper */
#define ZEL_PROP_INDEXED 0x8000 /* any number of values keyed by an integer index */

/* Property ids every property-bearing object has: ErrorCode and ErrorMsg,
 * the last failure recorded on the object (for a map, its last run's
 * result), and the parent object (a card's map, an adapter's card; null when
 * there is none). The rows are those of the lists of zel_propids.h:
 * X(ID, number, name, descriptor, served, field). */
#define ZEL_OBJECT_FIRST_PROP 0
#define ZEL_OBJECT_PROP_COUNT 3
#define ZEL_OBJECT_PROP_LIST(X)                                           \
    X(ZEL_PROP_ERROR_CODE, 0, "ErrorCode", ZEL_PROP_INTEGER, OWN, none)  \
    X(ZEL_PROP_ERROR_MSG, 1, "ErrorMsg", ZEL_PROP_TEXT, OWN, none)       \
    X(ZEL_PROP_PARENT, 2, NULL, ZEL_PROP_OBJECT, OWN, none)

#define ZEL_OBJECT_PROP_ENUM_ROW(id, number, name, descriptor, served, field) id = number,
enum { ZEL_OBJECT_PROP_LIST(ZEL_OBJECT_PROP_ENUM_ROW) };
#undef ZEL_OBJECT_PROP_ENUM_ROW

/* One row of a property-name table. */
typedef struct ZEL_PROPNAME_ENTRY {
    int id;
    const char* name;
} ZEL_PROPNAME_ENTRY;

ZEL_BEGIN_DECLS

/* Writers. On an indexed property a missing entry is created first. */
ZEL_API int zelPropertySetInteger(ZELOBJ* object, int id, int index, int value);
/* Stores the first `length` characters of `text` (fewer when the text ends
 * earlier), or the whole text when `length` is 0. A null `text` stores the
 * empty text; a negative `length` gives -9. */
ZEL_API int zelPropertySetText(ZELOBJ* object, int id, int index, const char* text, int length);
/* Copies `size` bytes. A null `data` is allowed only with `size` 0 (it stores
 * no bytes); otherwise it gives -8. */
ZEL_API int zelPropertySetBinary(ZELOBJ* object, int id, int index, const unsigned char* data, unsigned size);
ZEL_API int zelPropertySetObject(ZELOBJ* object, int id, int index, ZELOBJ* value);
ZEL_API int zelPropertySetPtr(ZELOBJ* object, int id, int index, const void* pointer);

/* Readers. On an indexed property a missing entry is created with the
 * property's empty value (0, empty text, no bytes, null), except in
 * zelPropertyGetPtr, which gives -7 and creates nothing. Out-parameters are
 * written only on success. */
ZEL_API int zelPropertyGetInteger(ZELOBJ* object, int id, int index, int* value);
/* `*text` points at the property's own storage, valid until the property is
 * next written (or, for a mapped text, next read) or the object is destroyed.
 * `length` may be null. */
ZEL_API int zelPropertyGetText(ZELOBJ* object, int id, int index, const char** text, unsigned* length);
/* `*data` points at the property's own bytes (null while it holds none),
 * valid as for zelPropertyGetText. `size` may be null. */
ZEL_API int zelPropertyGetBinary(ZELOBJ* object, int id, int index, const unsigned char** data, unsigned* size);
ZEL_API int zelPropertyGetObject(ZELOBJ* object, int id, int index, ZELOBJ** value);
ZEL_API int zelPropertyGetPtr(ZELOBJ* object, int id, int index, const void** pointer);
/* The number of entries of an indexed property, 0 for a plain one. */
ZEL_API int zelPropertyGetCount(ZELOBJ* object, int id, unsigned* count);

/* Ties a plain integer property to the caller's `int`: reads and writes go to
 * the variable from now on, whose current content becomes the value. */
ZEL_API int zelPropertyAttachExternalInteger(ZELOBJ* object, int id, int* variable);
/* Ties a plain text property to the caller's buffer of `size` characters
 * (terminator included). The buffer's text, cut to `size` - 1 characters when
 * it is not terminated inside the buffer, becomes the value. The buffer is
 * never written past `size`: a longer text gives -25. A null buffer gives -8,
 * a `size` of 0 gives -9. */
ZEL_API int zelPropertyAttachExternalText(ZELOBJ* object, int id, char* buffer, unsigned size);

/* Adds a set of `count` properties with the ids `firstId` to firstId + count - 1
 * and the descriptors given (read only during the call). An id already held by
 * an earlier set keeps its earlier property. On failure (-8 null descriptors,
 * -9 bad count or id range, -12 bad type, -10) none of the ids is added. The
 * type of an indexed property is checked when its first entry is made. */
ZEL_API int zelObjectNewPropColl(ZELOBJ* object, int firstId, int count, const int* descriptors);
/* Adds a table of property names, searched after the earlier ones. The table
 * is referenced, not copied: it must outlive the object. */
ZEL_API int zelObjectNewPropNameLookup(ZELOBJ* object, const ZEL_PROPNAME_ENTRY* table, int count);

/* Calls the object's notification operation; 0 when it returns. */
ZEL_API int zelObjectOnNotify(ZELOBJ* object, int a, int b, ZELOBJ* related);
/* Records an error on the object: `code` in property 0 ("ErrorCode"), then
 * `text` in property 1 ("ErrorMsg"). A null `text` stores the empty text. */
ZEL_API int zelObjectSetError(ZELOBJ* object, int code, const char* text);

ZEL_END_DECLS

#endif
