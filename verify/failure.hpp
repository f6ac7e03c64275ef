// kelvane-verify's exit statuses, and its one way of failing: every unit that cannot go on
// throws a failure with the status and the one line to print; the program prints it and ends.
#pragma once

#include <stdexcept>
#include <string>

namespace kelvane::verify {

inline constexpr int exit_pass = 0;
inline constexpr int exit_fail = 1;
inline constexpr int exit_usage_or_input = 2;
inline constexpr int exit_no_device = 3;
// Memory, a thread or another resource of the system could not be had.
inline constexpr int exit_out_of_resources = 4;
// A failing device call ends the process with the library's own line and this status.
inline constexpr int exit_device_call = 255;

class failure : public std::runtime_error {
  public:
    failure(int status, const std::string& line) : std::runtime_error(line), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

} // namespace kelvane::verify
