// The writer of the formats of one field per record (lines, whole): the
// value as it stands, then the record's end.
#ifndef ZEL_ENGINE_PLATAPI_FORMAT_SINGLE_H
#define ZEL_ENGINE_PLATAPI_FORMAT_SINGLE_H

#include <memory>

#include "platapi/io/format_writer.h"

namespace zelengine {

std::unique_ptr<FormatWriter> MakeSingleFieldWriter(const Layout& layout);

}  // namespace zelengine

#endif
