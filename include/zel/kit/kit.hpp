// The adapter kit: everything a plug-in adapter written in C++ needs, on
// libzel's public interface only, as headers (nothing to link but libzel).
//
//   adapter.hpp       a plug-in adapter as a class; the glue to the tables
//   properties.hpp    property helpers; failing with a status and ProviderMsg
//   command_line.hpp  the key=value command line of every adapter
//   csv.hpp           CSV records (RFC 4180), written and read in pieces
//   bursts.hpp        Get bursts, reading a Put's stream, transactions
//   abort.hpp         how a long call learns that its run was aborted
//
// docs/adapters.md ("writing a plug-in") is the guide. Plug-ins in C use
// zel.h and zel/zel_plugin.h alone.
#ifndef ZEL_KIT_KIT_HPP
#define ZEL_KIT_KIT_HPP

#include "zel/kit/abort.hpp"
#include "zel/kit/adapter.hpp"
#include "zel/kit/bursts.hpp"
#include "zel/kit/command_line.hpp"
#include "zel/kit/csv.hpp"
#include "zel/kit/file_identity.hpp"
#include "zel/kit/part.hpp"
#include "zel/kit/properties.hpp"

#endif
