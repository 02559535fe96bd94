#pragma once

#include <string>

namespace rates {

// Whether the file at path may be handed to the system's loader: a regular
// file (opened without blocking, so that a FIFO or a device in its place
// cannot hold the caller up) holding an ELF header whose program and section
// header tables, and the segments it maps, lie within the file. The loader
// maps a file cut short (an interrupted install) as if it were whole, and
// the first touch of a page past its end kills the process with SIGBUS.
// Throws std::runtime_error naming path and what is wrong with it.
void checkModuleFile(const std::string &path);

} // namespace rates
