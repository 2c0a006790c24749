/* The library's own small XML reader and writer (zelXml*) and the XML INI
 * configuration files built on it (zelXmlIni*).
 *
 * A document (ZELXML) is a tree of nodes (ZELXMLELEM): elements, attributes,
 * text runs, comments, XML declarations and DOCTYPEs, each with a type code.
 * Names are letters and digits only; text and values are taken and written as
 * they stand (no entity or character references, no CDATA). Nodes handed out
 * stay valid until they or an ancestor are deleted. */
#ifndef ZEL_XML_H
#define ZEL_XML_H

#include <stdarg.h>

#include "zel_base.h"
#include "zel_util.h"

ZEL_BEGIN_DECLS

/* A document and one of its nodes. */
typedef struct ZELXML ZELXML;
typedef struct ZELXMLELEM ZELXMLELEM;
/* An XML INI document. It is also a document of the zelXml family: a
 * ZELXMLINI* may be passed wherever a ZELXML* is expected. */
typedef struct ZELXMLINI ZELXMLINI;

/* Node type codes. */
enum {
    ZEL_XML_COMMENT = 0,  /* "<!--" value "-->" */
    ZEL_XML_ELEMENT = 1,  /* "<" name, attributes, "/>" or content and "</" name ">" */
    ZEL_XML_TEXT = 2,     /* the value, unchanged */
    ZEL_XML_ATTRIBUTE = 3, /* " " name "=" quote value quote; child of its element */
    ZEL_XML_DECL = 4,     /* "<?xml" value "?>" */
    ZEL_XML_DOCTYPE = 5   /* "<!DOCTYPE" value ">" */
};

ZEL_API int zelXmlCreate(ZELXML** out);
ZEL_API void zelXmlDestroy(ZELXML* xml);
/* Replaces the document by the parse of `length` bytes at `buffer`; returns
 * 0, an XML status (-201 to -209) or -1. Not stored as the last error. With
 * `skipSpecial` comments, declarations and DOCTYPEs are left out. */
ZEL_API int zelXmlParse(ZELXML* xml, const char* buffer, unsigned length, int skipSpecial);
/* Appends the document's text to `out`, indented with tabs when `pretty`. */
ZEL_API int zelXmlGenerate(ZELXML* xml, ZELSTR* out, int pretty, int skipSpecial);
/* The first top-level node, whatever its type, or NULL. */
ZEL_API ZELXMLELEM* zelXmlGetRoot(ZELXML* xml);
ZEL_API int zelXmlNewRoot(ZELXMLELEM** out, ZELXML* xml);
ZEL_API void zelXmlEmpty(ZELXML* xml);
/* Line (from 1) and position in the line (from 1) where the last parse
 * stopped; either pointer may be NULL. */
ZEL_API void zelXmlGetErrLineAndPos(ZELXML* xml, int* line, int* pos);
/* Offset from the buffer start where the last parse stopped. */
ZEL_API int zelXmlGetErrPos(ZELXML* xml);

ZEL_API const char* zelXmlElemName(ZELXMLELEM* elem);
ZEL_API const char* zelXmlElemValue(ZELXMLELEM* elem);
ZEL_API int zelXmlElemType(ZELXMLELEM* elem);
ZEL_API int zelXmlElemHasEnd(ZELXMLELEM* elem);
ZEL_API int zelXmlSetElemName(ZELXMLELEM* elem, const char* text);
ZEL_API int zelXmlSetElemValue(ZELXMLELEM* elem, const char* text);
ZEL_API int zelXmlSetElemNameW(ZELXMLELEM* elem, const wchar_t* text);
ZEL_API int zelXmlSetElemValueW(ZELXMLELEM* elem, const wchar_t* text);
ZEL_API void zelXmlSetElemType(ZELXMLELEM* elem, int type);
ZEL_API void zelXmlSetElemHasEnd(ZELXMLELEM* elem, int hasEnd);

/* `*out` receives the neighbour or NULL; the parent of a top-level node is
 * the document's internal root. */
ZEL_API int zelXmlGetParent(ZELXMLELEM** out, ZELXMLELEM* elem);
ZEL_API int zelXmlGetFirstChild(ZELXMLELEM** out, ZELXMLELEM* elem);
ZEL_API int zelXmlGetLastChild(ZELXMLELEM** out, ZELXMLELEM* elem);
ZEL_API int zelXmlGetPrevSibling(ZELXMLELEM** out, ZELXMLELEM* elem);
ZEL_API int zelXmlGetNextSibling(ZELXMLELEM** out, ZELXMLELEM* elem);
/* `*out` receives a new empty element node (type 1, written with an end
 * tag) at the named place. */
ZEL_API int zelXmlNewAsFirstChild(ZELXMLELEM** out, ZELXMLELEM* elem);
ZEL_API int zelXmlNewAsLastChild(ZELXMLELEM** out, ZELXMLELEM* elem);
ZEL_API int zelXmlNewAfter(ZELXMLELEM** out, ZELXMLELEM* elem);
ZEL_API int zelXmlNewBefore(ZELXMLELEM** out, ZELXMLELEM* elem);

/* XML INI documents. A value is addressed by a path: `path` and then further
 * names as variable arguments, ending with NULL, searched below `pos` or,
 * without a position, from the root element (named by the first piece). A
 * NULL `path` addresses `pos` itself. Positions are nodes of the document; a
 * position of a list or keyed list is refused (-9). */

/* Option bit: a missing last path piece is created as an attribute. Set in a
 * new document. */
#define ZEL_XMLINI_ATTRIB_AS_VALUE 1u

ZEL_API int zelXmlIniCreate(ZELXMLINI** out);
ZEL_API void zelXmlIniDestroy(ZELXMLINI* xmlini);
/* On a parse failure `*errLine` (when not NULL) receives the line. Only a
 * regular file loads: a FIFO, a device or a directory gives -16 at once. A
 * save writes a new file beside the old one and replaces it only when
 * complete, so a failed save (-15) leaves the old file as it was; its
 * permissions are kept, and a symbolic link keeps pointing where it
 * pointed. */
ZEL_API int zelXmlIniLoad(ZELXMLINI* xmlini, const char* path, int* errLine);
ZEL_API int zelXmlIniSave(ZELXMLINI* xmlini, const char* path);

ZEL_API int zelXmlIniGetInt(ZELXMLINI* xmlini, int defaultValue, _ZELPOS* pos, const char* path, ...);
ZEL_API int zelXmlIniGetIntV(ZELXMLINI* xmlini, int defaultValue, _ZELPOS* pos, const char* path, va_list args);
/* The text lives in the document until the value or the tree changes. */
ZEL_API const char* zelXmlIniGetText(ZELXMLINI* xmlini, const char* defaultValue, _ZELPOS* pos,
                                     const char* path, ...);
ZEL_API const char* zelXmlIniGetTextV(ZELXMLINI* xmlini, const char* defaultValue, _ZELPOS* pos,
                                      const char* path, va_list args);
/* 1, or 0 when the node cannot be found or made. Every value written reads
 * back the same after Save and Load; what the file cannot carry is refused
 * with 0 (and -9 as the last error) before anything is made: a name to be
 * made that is not an ASCII letter followed by ASCII letters and digits, a
 * node to be made below one that is no element (an attribute), a value
 * holding "<", an attribute value holding both kinds of quote, and an
 * element's text with a blank (space, tab, line break) at either end. An
 * empty text of an element is written, and reads back as no value. */
ZEL_API int zelXmlIniSetInt(ZELXMLINI* xmlini, int value, _ZELPOS* pos, const char* path, ...);
ZEL_API int zelXmlIniSetIntV(ZELXMLINI* xmlini, int value, _ZELPOS* pos, const char* path, va_list args);
ZEL_API int zelXmlIniSetText(ZELXMLINI* xmlini, const char* text, _ZELPOS* pos, const char* path, ...);
ZEL_API int zelXmlIniSetTextV(ZELXMLINI* xmlini, const char* text, _ZELPOS* pos, const char* path,
                              va_list args);

ZEL_API _ZELPOS* zelXmlIniGetFirstPos(ZELXMLINI* xmlini, _ZELPOS* pos, const char* path, ...);
ZEL_API _ZELPOS* zelXmlIniGetFirstPosV(ZELXMLINI* xmlini, _ZELPOS* pos, const char* path, va_list args);
ZEL_API _ZELPOS* zelXmlIniGetLastPos(ZELXMLINI* xmlini, _ZELPOS* pos, const char* path, ...);
ZEL_API _ZELPOS* zelXmlIniGetLastPosV(ZELXMLINI* xmlini, _ZELPOS* pos, const char* path, va_list args);
/* The next (previous) sibling with the same name, or NULL; the Create forms
 * make one at the end (front) of the parent when there is none. */
ZEL_API _ZELPOS* zelXmlIniGetNextPos(ZELXMLINI* xmlini, _ZELPOS* pos);
ZEL_API _ZELPOS* zelXmlIniGetPrevPos(ZELXMLINI* xmlini, _ZELPOS* pos);
ZEL_API _ZELPOS* zelXmlIniGetNextPosCreate(ZELXMLINI* xmlini, _ZELPOS* pos);
ZEL_API _ZELPOS* zelXmlIniGetPrevPosCreate(ZELXMLINI* xmlini, _ZELPOS* pos);

/* Set or clear the given option bits; both return the new flags. */
ZEL_API unsigned zelXmlIniSetOptionFlags(ZELXMLINI* xmlini, unsigned flags);
ZEL_API unsigned zelXmlIniClearOptionFlags(ZELXMLINI* xmlini, unsigned flags);
ZEL_API unsigned zelXmlIniGetOptionFlags(ZELXMLINI* xmlini);

ZEL_END_DECLS

#endif
