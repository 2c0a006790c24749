/* The whole exported interface of libzel. */
#ifndef ZEL_H
#define ZEL_H

#include "zel/zel_base.h"
#include "zel/zel_frame.h"
#include "zel/zel_sys.h"

#endif
