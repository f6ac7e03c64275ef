#include "memory_need.hpp"

#include "accuracy.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace kelvane::verify {
namespace {

// What the program, its libraries and the allocator hold whatever the case: code, plans,
// tables, stacks.
constexpr std::size_t fixed_bytes = std::size_t{10} << 20;

std::optional<std::size_t> number_in(const std::string& path, const std::string& key = {}) {
    std::ifstream file(path);
    std::string word;
    while (file >> word) {
        if (!key.empty() && word != key) continue;
        if (!key.empty() && !(file >> word)) return std::nullopt;
        if (word == "max") return std::nullopt;
        try {
            return static_cast<std::size_t>(std::stoull(word));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::size_t host_bytes_needed(const transform_case& c, std::size_t device_bytes, bool pictured,
                              yardstick judged_by) {
    const case_geometry g = geometry_of(c);
    const std::size_t value = double_precision(c.type) ? 32 : 16;
    const std::size_t in_elements = g.in.elements() * c.batch;
    const std::size_t out_elements = g.out.elements() * c.batch;
    const std::size_t in_bytes = g.buffer_bytes(c.in_place);
    const std::size_t out_bytes = c.in_place ? in_bytes : g.output_bytes();
    // The case's input, its guarded copy, two random inputs and one made of them; the first
    // output and the poisoned one, guarded, and four outputs the checks compare, one of them
    // read back guarded.
    if (judged_by == yardstick::self)
        return 5 * in_bytes + 7 * out_bytes + device_bytes + fixed_bytes;
    // Held to the end: the input buffer and its values, the exact output, the device's output
    // values, four1's, FFTW's input, output and output's copy and values. Held a while: a
    // downloaded buffer, FFTW's copy of a real output's input, the round trip's values.
    std::size_t bytes = in_bytes + value * in_elements + value * out_elements;
    bytes += value * out_elements + (four1_applies(c) ? value * out_elements : 0);
    bytes += in_bytes + 2 * out_bytes + value * out_elements;
    bytes += std::max(out_bytes, in_bytes) + value * in_elements;
    if (pictured) bytes += 4 * 32 * out_elements;
    // A length with a large prime factor goes through a convolution of twice its length or
    // more, in FFTW and in the emulation alike.
    if (has_prime_factor_above_7(c)) bytes += 4 * value * out_elements;
    return bytes + device_bytes + fixed_bytes;
}

std::optional<std::size_t> host_bytes_available() {
    std::optional<std::size_t> room;
    auto bound = [&room](std::size_t bytes) { room = room ? std::min(*room, bytes) : bytes; };
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::size_t pages = number_in("/proc/self/statm").value_or(0);
        const auto used = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        bound(limit.rlim_cur > used ? limit.rlim_cur - used : 0);
    }
    const std::optional<std::size_t> most = number_in("/sys/fs/cgroup/memory.max");
    const std::optional<std::size_t> current = number_in("/sys/fs/cgroup/memory.current");
    if (most && current) bound(*most > *current ? *most - *current : 0);
    if (const auto available = number_in("/proc/meminfo", "MemAvailable:")) bound(*available << 10);
    return room;
}

std::string gigabytes(std::size_t bytes) {
    char text[32];
    const double value = static_cast<double>(bytes) / 1e9;
    std::snprintf(text, sizeof text, value < 1.0 ? "%.2f GB" : "%.1f GB", value);
    return text;
}

} // namespace kelvane::verify
