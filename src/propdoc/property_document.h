#ifndef ZEL_PROPDOC_PROPERTY_DOCUMENT_H
#define ZEL_PROPDOC_PROPERTY_DOCUMENT_H

// Property XML documents of maps, cards and adapters: the plain integer and
// text properties of an object as one XML document, and a document applied
// back to an object. Built and parsed with the Xerces-C++ DOM.
//
//   <Map><ErrorCode id="0" type="int">0</ErrorCode>...
//        <Card number="1" direction="input">...<Adapter>...</Adapter></Card></Map>
//
// Every call builds its own document, serializer and parser: no lock; an
// object's properties are read and written by one thread at a time.
// Failures of the XML library are raised as -34; only CZelException leaves.

#include "props/object.h"
#include "util/zel_string.h"

// The listed properties (ids[start] to ids[start + count - 1], in that
// order) under the object's root element: -8 for null ids, -4 for an id the
// object lacks, -33 for an object that is not a map, card or adapter.
void ZelGetPropertiesXML(CZelObject& object, const int* ids, int start, int count, CZelString<char>& result);
// All properties; with `descent` a map adds its cards and a card its adapter.
void ZelGetAllPropertiesXML(CZelObject& object, CZelString<char>& result, int descent);
// Applies `xml` to the object; stops at the first failure (properties set
// before it keep their values).
void ZelSetPropertiesXML(CZelObject& object, const char* xml);

#endif
