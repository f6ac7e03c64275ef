// A table kelvane printed, behind the device seam: its device column is the output of the one
// case it holds, kelvane's transform of its signal, read instead of computed. It times nothing.
#pragma once

#include "device.hpp"
#include "table_reader.hpp"

#include <memory>

namespace kelvane::verify {

// Precondition: the table holds `c`'s output (kelvane's signal, its length).
std::unique_ptr<device> open_table_device(const comparison_table& table, const std::string& path);

} // namespace kelvane::verify
