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

/* Status codes returned by exported functions, with their texts (those of
 * zelErrorGetText and of the last error): one row each, name, code and text.
 * 0 and the small positive codes are success; every negative code is a
 * failure. Any other code reads as the text of ZEL_E_UNKNOWN. */
#define ZEL_STATUS_LIST(X)                                                          \
    X(ZEL_OK, 0, "Success")                                                         \
    X(ZEL_NO_DATA, 1, "No data was found")                                          \
    X(ZEL_ALL_DATA, 2, "All data was retrieved")                                    \
    X(ZEL_E_UNKNOWN, -1, "Unknown error code")                                      \
    X(ZEL_E_EXCEPTION, -2, "Exception occurred")                                    \
    X(ZEL_E_FAILED, -3, "Function failed")                                          \
    X(ZEL_E_INVALID_PROPERTY, -4, "Invalid property specified")                     \
    X(ZEL_E_TYPE_MISMATCH, -5, "Property type mismatch")                            \
    X(ZEL_E_PROPERTY_NOT_SET, -6, "Property not set")                               \
    X(ZEL_E_INVALID_INDEX, -7, "Invalid index")                                     \
    X(ZEL_E_NULL_ARGUMENT, -8, "Null argument")                                     \
    X(ZEL_E_INVALID_ARGUMENT, -9, "Invalid argument")                               \
    X(ZEL_E_NO_MEMORY, -10, "Failed to allocate memory")                            \
    X(ZEL_E_NO_PROPERTIES, -11, "No properties defined for the object")             \
    X(ZEL_E_INVALID_TYPE, -12, "Invalid type specified")                            \
    X(ZEL_E_CONNECTION, -13, "Connection failed")                                   \
    X(ZEL_E_FILE_OPEN, -14, "File open failed")                                     \
    X(ZEL_E_FILE_WRITE, -15, "File write failed")                                   \
    X(ZEL_E_FILE_READ, -16, "File read failed")                                     \
    X(ZEL_E_FILE_SEEK, -17, "File position function failed")                        \
    X(ZEL_E_INVALID_OBJECT, -18, "Invalid object specified")                        \
    X(ZEL_E_NULL_OBJECT, -19, "Null object specified")                              \
    X(ZEL_E_ILLEGAL_CALL, -20, "Illegal function call")                             \
    X(ZEL_E_EOF, -21, "Unexpected end-of-file")                                     \
    X(ZEL_E_ONE_TOP_LEVEL, -22, "Only one top level element allowed")               \
    X(ZEL_E_NOT_TOP_LEVEL, -23, "Not a top level element")                          \
    X(ZEL_E_THIRD_PARTY, -24, "3rd party function failed")                          \
    X(ZEL_E_NOT_RESIZABLE, -25, "Attempt was made to resize non-resizable memory")  \
    X(ZEL_E_RUN_MAP, -26, "Running map failed")                                     \
    X(ZEL_E_LOAD_MAP, -27, "Loading map failed")                                    \
    X(ZEL_E_NOT_FOUND, -28, "Item requested does not exist")                        \
    X(ZEL_E_LOAD_LIBRARY, -29, "Failed to load library")                            \
    X(ZEL_E_INVALID_SEEK, -30, "Invalid seek performed")                            \
    X(ZEL_E_BUFFER_TOO_SMALL, -31, "Buffer too small - data trucated")              \
    X(ZEL_E_NO_PARENT, -32, "Object has no parent")                                 \
    X(ZEL_E_NOT_SUPPORTED, -33, "Action not supported")                             \
    X(ZEL_E_XERCES, -34, "Xerces function failed")                                  \
    X(ZEL_E_INVALID_CARD, -35, "Invalid card number specified")                     \
    X(ZEL_E_INVALID_DIRECTION, -36, "Invalid card direction specified")             \
    X(ZEL_E_XML_MISMATCH, -37, "Provided XML does not match object")                \
    X(ZEL_E_INVALID_PROPERTY_ID, -38, "Invalid property ID specified")              \
    X(ZEL_E_INVALID_PROPERTY_TYPE, -39, "Invalid property type specified")          \
    X(ZEL_E_XML_SYNTAX, -201, "XML: Syntax error")                                  \
    X(ZEL_E_XML_TAGS_MISMATCH, -202, "XML: Tags mismatch")                          \
    X(ZEL_E_XML_INTERNAL, -203, "XML: Internal error")                              \
    X(ZEL_E_XML_END_OF_BUFFER, -204, "XML: Illegal end of buffer")                  \
    X(ZEL_E_XML_MISSING_TOP, -205, "XML: Missing top level element")                \
    X(ZEL_E_XML_INVALID_TOP, -206, "XML: Invalid top level element")                \
    X(ZEL_E_XML_MULTIPLE_TOP, -207, "XML: Multiple top level elements not allowed") \
    X(ZEL_E_XML_INVALID_ELEMENT, -208, "XML: Invalid element")                      \
    X(ZEL_E_XML_INVALID_END_TAG, -209, "XML: Invalid end tag")

#define ZEL_STATUS_ENUM_ROW(name, code, text) name = code,
enum { ZEL_STATUS_LIST(ZEL_STATUS_ENUM_ROW) };
#undef ZEL_STATUS_ENUM_ROW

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
