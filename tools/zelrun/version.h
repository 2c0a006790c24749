// What `zelrun --version` prints: zelrun's version, the libzel it loaded
// (and where), the engine libraries beside it and the adapters they know.
#ifndef ZELRUN_VERSION_H
#define ZELRUN_VERSION_H

#include <string>

std::string ZelrunVersionText();

#endif
