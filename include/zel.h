/* The whole exported interface of libzel. */
#ifndef ZEL_H
#define ZEL_H

#include "zel/zel_base.h"
#include "zel/zel_frame.h"
#include "zel/zel_sys.h"
#include "zel/zel_util.h"
#include "zel/zel_xml.h"
#include "zel/zel_ini.h"
#include "zel/zel_trace.h"
#include "zel/zel_props.h"
#include "zel/zel_adapter.h"
#include "zel/zel_stream.h"
#include "zel/zel_map.h"

#endif
