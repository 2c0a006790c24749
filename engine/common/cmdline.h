// The engines use the adapter kit's command-line parser (the one grammar of
// every adapter's command line, zel/kit/command_line.hpp) under their own
// namespace.
#ifndef ZEL_ENGINE_COMMON_CMDLINE_H
#define ZEL_ENGINE_COMMON_CMDLINE_H

#include "zel/kit/command_line.hpp"

namespace zelengine {

using CommandLine = zelkit::CommandLine;

}  // namespace zelengine

#endif
