/* Placeholder: filled in by the xml family. */
#ifndef ZEL_XML_H
#define ZEL_XML_H

#include "zel_base.h"

#endif
