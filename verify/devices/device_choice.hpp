// Which device a run checks: the library --backend names, on the device --device picks. The
// libraries on OpenCL are built where OpenCL and the library were found when configured.
#pragma once

#include "device.hpp"

#include <memory>
#include <string>

namespace kelvane::verify {

// Throws a failure with exit_no_device, in one line, where the build has no such library or
// there is no such device.
std::unique_ptr<device> open_device(backend library, int index);

// The devices of each kind, numbered as --device takes them, for --list-devices.
std::string device_list();

} // namespace kelvane::verify
