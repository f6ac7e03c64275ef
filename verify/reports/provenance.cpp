/*
 * Gathers what a verification's figures depend on into one provenance record: the host name, the
 * UTC start time, four1's chosen code path, the floating-point mode read from MXCSR, the
 * exact-output source, the build's version and commit, and the processor model. The device is
 * never filled in here, so device_label and device_text fall back to fixed words until a caller
 * sets it. shell_line quotes each argument with shell_word and joins them with single spaces.
 */
#include "provenance.hpp"

#include "exact_transform.hpp"
#include "four1_fast.hpp"
#include "kelvane_commit.h"
#include "shell_word.hpp"

#include <ctime>
#include <fstream>
#include <pmmintrin.h>
#include <string_view>
#include <unistd.h>

namespace kelvane::verify {
namespace {

// Returns what follows the colon of the first "model name" line, with leading spaces skipped, or
// "unknown" when the file cannot be read or has no such line.
std::string cpu_model() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (!line.starts_with("model name")) continue;
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return "unknown";
}

} // namespace

std::string version_line() {
    return std::string("kelvane-verify ") + KELVANE_VERSION + ", commit " + KELVANE_COMMIT;
}

std::string shell_line(std::span<const char* const> arguments) {
    std::string line;
    for (const char* argument : arguments) {
        if (!line.empty()) line += ' ';
        line += shell_word(argument);
    }
    return line;
}

provenance host_provenance(std::string command_line) {
    provenance p;
    char host[256] = {};
    // Passing one byte less than the buffer keeps the zeroed last byte as a terminator even if the
    // name is cut short; on failure host stays empty.
    if (gethostname(host, sizeof host - 1) == 0) p.host = host;
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char stamp[32] = {};
    // started_utc stays empty if the UTC conversion fails or strftime returns 0 because the text
    // would not fit.
    if (gmtime_r(&now, &utc) != nullptr &&
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc) > 0)
        p.started_utc = stamp;
    p.command_line = std::move(command_line);
    p.four1_path = reference::four1_path_name(reference::four1_best_path());
    // MXCSR is per thread, so this is the calling thread's mode at the time of the call.
    p.mxcsr = _mm_getcsr();
    const unsigned flush = _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON;
    // Both bits set gives the first text and neither gives IEEE; one alone is partial. The usual
    // default MXCSR, 0x1F80, has neither bit and reads as IEEE.
    p.fp_mode = (p.mxcsr & flush) == flush ? "flush-to-zero and denormals-are-zero"
                : (p.mxcsr & flush) == 0   ? "IEEE (subnormals kept)"
                                           : "partly flush-to-zero";
    p.exact = exact_version();
    p.kelvane_version = KELVANE_VERSION;
    p.commit = KELVANE_COMMIT;
    p.cpu = cpu_model();
    return p;
}

std::string device_label(const provenance& p) {
    return p.device ? p.device->label : "the device";
}

std::string device_text(const provenance& p) {
    return p.device ? p.device->summary : "no device";
}

} // namespace kelvane::verify
