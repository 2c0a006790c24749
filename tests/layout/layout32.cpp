// Offsets and sizes of the records that cross the boundary, on 32-bit x86.
#include "zel.h"
#include <cstddef>

#if !defined(__i386__)
#error "this unit checks the 32-bit layout: compile it with -m32"
#endif

#define ZEL_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)
#define ZEL_SIZE(type, size) static_assert(sizeof(type) == (size), "sizeof " #type)

ZEL_AT(ZEL_ERR_MSG, code, 0);
ZEL_AT(ZEL_ERR_MSG, text, 4);
ZEL_SIZE(ZEL_ERR_MSG, 8);

ZEL_AT(ZEL_THREAD_ATTRIBUTES, reserved, 0);
ZEL_AT(ZEL_THREAD_ATTRIBUTES, attributes, 4);
ZEL_AT(ZEL_THREAD_ATTRIBUTES, stackSize, 8);
ZEL_SIZE(ZEL_THREAD_ATTRIBUTES, 12);

// The caller's part of a try context is 160 bytes; the link follows it.
ZEL_AT(ZEL_TRY_CONTEXT, link, 160);
ZEL_SIZE(ZEL_TRY_CONTEXT, 164);

// Property-name tables and the connection function table.
ZEL_AT(ZEL_PROPNAME_ENTRY, id, 0);
ZEL_AT(ZEL_PROPNAME_ENTRY, name, 4);
ZEL_SIZE(ZEL_PROPNAME_ENTRY, 8);

ZEL_AT(ZEL_CONNECTION_VTABLE, reserved, 0);
ZEL_AT(ZEL_CONNECTION_VTABLE, Connect, 4);
ZEL_AT(ZEL_CONNECTION_VTABLE, Disconnect, 8);
ZEL_SIZE(ZEL_CONNECTION_VTABLE, 12);
