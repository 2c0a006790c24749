// The built-in FILE adapter: reads a file in bursts straight into the input
// stream's pages, and writes its output to a temporary file beside the
// target that replaces the target on commit (or appends to the target, cut
// back on roll back). Command line (docs/adapters.md):
//
//   path=FILE       the file to read or write (required)
//   append=yes|no   output: add to the end of the file instead of replacing it (no)
//   mkdirs=yes|no   output: create missing folders of the path (no)
//   sync=yes|no     output: flush the data to the disk before the commit completes (yes)
//   compress=gzip|zstd|none|auto
//                   read or write gzip or zstd, streaming (auto, the default:
//                   by the input's magic bytes, by the output's extension
//                   .gz or .zst); an output is one member or frame per Put
//
// FetchUnit counts bytes: a burst holds at most that many (0: the whole file).
#ifndef ZEL_ENGINE_ORVRMGR_FILE_ADAPTER_H
#define ZEL_ENGINE_ORVRMGR_FILE_ADAPTER_H

#include "zel/zel_plugin.h"

namespace zelengine {

constexpr unsigned short kFileAdapterType = 1;
constexpr const char* kFileAdapterName = "FILE";

// The FILE adapter's table, shaped like a plug-in's.
const ZEL_PLUGIN_TABLE* FileAdapterTable();

}  // namespace zelengine

#endif
