/* Common definitions of the zel interface: linkage, handle types, status
 * codes and object type codes. Included by every family header. */
#ifndef ZEL_BASE_H
#define ZEL_BASE_H

#include <stddef.h>

#ifdef __cplusplus
#define ZEL_BEGIN_DECLS extern "C" {
#define ZEL_END_DECLS }
#else
#define ZEL_BEGIN_DECLS
#define ZEL_END_DECLS
#endif

/* Marks a function as part of the exported interface. */
#define ZEL_API __attribute__((visibility("default")))

/* Opaque handle of every library object; a ZELOBJ* is the object's address. */
typedef struct ZELOBJ ZELOBJ;

/* One row of a caller-supplied status table. */
typedef struct ZEL_ERR_MSG {
    int code;
    const char* text;
} ZEL_ERR_MSG;

/* Status codes returned by exported functions. 0 and the small positive codes
 * are success; every negative code is a failure. */
enum {
    ZEL_OK = 0,
    ZEL_NO_DATA = 1,
    ZEL_ALL_DATA = 2,
    ZEL_E_UNKNOWN = -1,
    ZEL_E_EXCEPTION = -2,
    ZEL_E_FAILED = -3,
    ZEL_E_INVALID_PROPERTY = -4,
    ZEL_E_TYPE_MISMATCH = -5,
    ZEL_E_PROPERTY_NOT_SET = -6,
    ZEL_E_INVALID_INDEX = -7,
    ZEL_E_NULL_ARGUMENT = -8,
    ZEL_E_INVALID_ARGUMENT = -9,
    ZEL_E_NO_MEMORY = -10,
    ZEL_E_NO_PROPERTIES = -11,
    ZEL_E_INVALID_TYPE = -12,
    ZEL_E_CONNECTION = -13,
    ZEL_E_FILE_OPEN = -14,
    ZEL_E_FILE_WRITE = -15,
    ZEL_E_FILE_READ = -16,
    ZEL_E_FILE_SEEK = -17,
    ZEL_E_INVALID_OBJECT = -18,
    ZEL_E_NULL_OBJECT = -19,
    ZEL_E_ILLEGAL_CALL = -20,
    ZEL_E_EOF = -21,
    ZEL_E_ONE_TOP_LEVEL = -22,
    ZEL_E_NOT_TOP_LEVEL = -23,
    ZEL_E_THIRD_PARTY = -24,
    ZEL_E_NOT_RESIZABLE = -25,
    ZEL_E_RUN_MAP = -26,
    ZEL_E_LOAD_MAP = -27,
    ZEL_E_NOT_FOUND = -28,
    ZEL_E_LOAD_LIBRARY = -29,
    ZEL_E_INVALID_SEEK = -30,
    ZEL_E_BUFFER_TOO_SMALL = -31,
    ZEL_E_NO_PARENT = -32,
    ZEL_E_NOT_SUPPORTED = -33,
    ZEL_E_XERCES = -34,
    ZEL_E_INVALID_CARD = -35,
    ZEL_E_INVALID_DIRECTION = -36,
    ZEL_E_XML_MISMATCH = -37,
    ZEL_E_INVALID_PROPERTY_ID = -38,
    ZEL_E_INVALID_PROPERTY_TYPE = -39,
    ZEL_E_XML_SYNTAX = -201,
    ZEL_E_XML_TAGS_MISMATCH = -202,
    ZEL_E_XML_INTERNAL = -203,
    ZEL_E_XML_END_OF_BUFFER = -204,
    ZEL_E_XML_MISSING_TOP = -205,
    ZEL_E_XML_INVALID_TOP = -206,
    ZEL_E_XML_MULTIPLE_TOP = -207,
    ZEL_E_XML_INVALID_ELEMENT = -208,
    ZEL_E_XML_INVALID_END_TAG = -209
};

/* Object type codes. The 0x1000 bit marks property-bearing objects;
 * ZEL_TYPE_ANY_OBJECT is only an argument of the handle check. */
enum {
    ZEL_TYPE_ANY = 0,
    ZEL_TYPE_TRACE = 5,
    ZEL_TYPE_ADAPTCOLL = 6,
    ZEL_TYPE_MESSAGE = 7,
    ZEL_TYPE_MSGCOLL = 8,
    ZEL_TYPE_STREAMPAGE = 9,
    ZEL_TYPE_STREAM = 10,
    ZEL_TYPE_ANY_OBJECT = 0x1000,
    ZEL_TYPE_MAP = 0x1001,
    ZEL_TYPE_CARD = 0x1002,
    ZEL_TYPE_ADAPTER = 0x1003,
    ZEL_TYPE_CONNECTION = 0x1004
};

#endif
