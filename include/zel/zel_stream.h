/* Placeholder: filled in by the stream family. */
#ifndef ZEL_STREAM_H
#define ZEL_STREAM_H

#include "zel_base.h"

#endif
