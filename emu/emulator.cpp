/*
 * Reads the emulator's environment settings, keeps the one emulator instance, counts calls and
 * injects faults, checks address ranges against allocation maps, and opens and closes protected
 * device memory. setting_entries splits a variable on commas, and the parsers build fault,
 * perturbation and capacity values from its entries; any entry they cannot read ends the process
 * with status 2 through reject_setting. count_call bumps a per-operation counter and returns the
 * status of the fault set for that call, if there is one. device_access counts how many times each
 * buffer is open: the first open makes its pages readable and writable, and the last close makes
 * them inaccessible again.
 */
#include "emulator.hpp"

#include "kelvane_emu.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace kelvane::emu {
namespace {

// Exit status of a process whose KELVANE_EMU_FAIL cannot be read.
constexpr int bad_fault_setting_status = 2;

// The largest status each library declares, so that an injected one is a value of its type.
constexpr int largest_status(library family) {
    return family == library::cufft ? 20 : 999;
}

// The status the numbered call of an operation returns; `call` counts from 1, as count_call
// counts.
struct injected_fault {
    operation op;
    std::size_t call;
    int status;
};

// The entry as the message quotes it, on one line: control characters as \xNN.
std::string quoted_entry(std::string_view entry) {
    std::string quoted;
    for (const char c : entry) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            // Four characters of \xNN plus the terminator; a tab becomes \x09.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted;
}

[[noreturn]] void reject_fault_setting(std::string_view entry) {
    reject_setting("KELVANE_EMU_FAIL", entry,
                   "operation:call:status, call from 1, status from 1 to 999 (to 20 for cuFFT)");
}

// A whole field of decimal digits as a T; nothing else (no sign, blank or other text).
template <class T>
std::optional<T> parse_number(std::string_view field) {
    T value{};
    const char* const end = field.data() + field.size();
    // Checking the first character rejects a leading '-', which from_chars would accept for int,
    // and leading blanks.
    if (field.empty() || field.front() < '0' || field.front() > '9') return std::nullopt;
    const auto [stop, error] = std::from_chars(field.data(), end, value);
    // An error covers a value too large for T; stop != end rejects trailing text such as "3x".
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

// One entry, "operation:call:status", or nothing when it does not follow that grammar.
std::optional<injected_fault> parse_entry(std::string_view entry) {
    const std::size_t first_colon = entry.find(':');
    if (first_colon == std::string_view::npos) return std::nullopt;
    const std::size_t second_colon = entry.find(':', first_colon + 1);
    if (second_colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = entry.substr(0, first_colon);
    const auto found =
        std::find_if(operations.begin(), operations.end(),
                     [name](const operation_info& info) { return info.name == name; });
    const auto call =
        parse_number<std::size_t>(entry.substr(first_colon + 1, second_colon - first_colon - 1));
    // Everything after the second colon is the status, so "op:1:2:3" gives "2:3", which
    // parse_number rejects.
    const auto status = parse_number<int>(entry.substr(second_colon + 1));
    // found is tested first, so found->family is read only for a known operation.
    if (found == operations.end() || !call || *call == 0 || !status || *status < 1 ||
        *status > largest_status(found->family))
        return std::nullopt;
    return injected_fault{found->op, *call, *status};
}

// Parses KELVANE_EMU_FAIL: each call at most once.
std::vector<injected_fault> read_fault_settings() {
    std::vector<injected_fault> faults;
    for (const std::string_view entry : setting_entries("KELVANE_EMU_FAIL")) {
        const auto fault = parse_entry(entry);
        // reject_fault_setting does not return, so fault holds a value from here on.
        if (!fault) reject_fault_setting(entry);
        // The same operation and call twice is rejected even with the same status, since
        // count_call would use only the first match.
        const bool repeated =
            std::any_of(faults.begin(), faults.end(), [&](const injected_fault& f) {
                return f.op == fault->op && f.call == fault->call;
            });
        if (repeated) reject_fault_setting(entry);
        faults.push_back(*fault);
    }
    return faults;
}

// Parses a setting of "bin:offset" entries.
std::vector<perturbation> read_perturbations(const char* setting) {
    std::vector<perturbation> result;
    for (const auto& [bin, offset] :
         whole_number_pairs(setting, "bin:offset, bin from 0, offset a number"))
        result.push_back({bin, offset});
    return result;
}

// KELVANE_EMU_DEVICE_BYTES: a device smaller than the default, as a test makes one.
std::size_t read_device_capacity() {
    const std::vector<std::string_view> entries = setting_entries("KELVANE_EMU_DEVICE_BYTES");
    // Unset or empty means the default capacity.
    if (entries.empty()) return KELVANE_EMU_DEVICE_CAPACITY;
    const auto bytes = parse_number<std::size_t>(entries.front());
    // Two or more entries are rejected, quoting the first: "100,200" quotes "100".
    if (entries.size() > 1 || !bytes || *bytes > KELVANE_EMU_DEVICE_CAPACITY)
        reject_setting("KELVANE_EMU_DEVICE_BYTES", entries.front(),
                       "a number of bytes up to the default capacity");
    return *bytes;
}

} // namespace

[[noreturn]] void reject_setting(const char* variable, std::string_view entry,
                                 const char* grammar) {
    std::fprintf(stderr, "%s: cannot read \"%s\"; expected %s\n", variable,
                 quoted_entry(entry).c_str(), grammar);
    std::exit(bad_fault_setting_status);
}

std::vector<std::pair<std::size_t, float>> whole_number_pairs(const char* variable,
                                                              const char* grammar) {
    std::vector<std::pair<std::size_t, float>> pairs;
    for (const std::string_view entry : setting_entries(variable)) {
        // Without a colon, text is empty and the entry is rejected. "3:0.5" gives (3, 0.5f).
        // from_chars accepts "inf" and "nan", which the isfinite check then rejects.
        const std::size_t colon = entry.find(':');
        const auto whole = parse_number<std::size_t>(entry.substr(0, colon));
        float number = 0.0f;
        const std::string_view text =
            colon == std::string_view::npos ? std::string_view{} : entry.substr(colon + 1);
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (!whole || text.empty() || error != std::errc{} || stop != text.data() + text.size() ||
            !std::isfinite(number))
            reject_setting(variable, entry, grammar);
        pairs.emplace_back(*whole, number);
    }
    return pairs;
}

std::vector<std::string_view> setting_entries(const char* variable) {
    std::vector<std::string_view> entries;
    const char* setting = std::getenv(variable);
    // Unset and empty give no entries. Otherwise k commas give k+1 entries, so "a," gives "a" and
    // an empty entry, which the parsers reject.
    if (setting == nullptr || *setting == '\0') return entries;
    std::string_view rest = setting;
    for (bool more = true; more;) {
        const std::size_t comma = rest.find(',');
        entries.push_back(rest.substr(0, comma));
        more = comma != std::string_view::npos;
        rest = more ? rest.substr(comma + 1) : std::string_view{};
    }
    return entries;
}

emulator& the_emulator() {
    // Never destroyed: exit handlers of the program may still call the runtime.
    static emulator* const instance = [] {
        // A forked child has none of the streams' threads: it makes its own at first use.
        pthread_atfork(nullptr, nullptr, [] {
            // The handler runs only in a forked child, after the instance exists. release() gives
            // up the legacy queue without destroying it, and the streams set is emptied without
            // destroying the streams.
            emulator& device = the_emulator();
            (void)device.legacy_stream.release();
            device.streams.clear();
        });
        auto* made = new emulator;
        // A bad KELVANE_EMU_DEVICE_BYTES ends the process at the first use of the emulator.
        made->device_capacity = read_device_capacity();
        return made;
    }();
    return *instance;
}

const std::vector<perturbation>& perturbations() {
    // Read at the first call only; later changes to the variable are not seen.
    static const std::vector<perturbation> read = read_perturbations("KELVANE_EMU_PERTURB");
    return read;
}

const std::vector<perturbation>& input_perturbations() {
    static const std::vector<perturbation> read = read_perturbations("KELVANE_EMU_PERTURB_INPUT");
    return read;
}

std::optional<int> count_call(emulator& device, operation op) {
    // Parsed at the first counted call. The counter is bumped before matching, so the first call
    // is 1: an entry for an operation with call 2 and status 5 makes its second call return 5.
    static const std::vector<injected_fault> faults = read_fault_settings();
    const std::size_t call = ++device.calls[static_cast<std::size_t>(op)];
    for (const auto& fault : faults)
        if (fault.op == op && fault.call == call) return fault.status;
    return std::nullopt;
}

bool within_one_allocation(const allocation_map& allocations, const void* address,
                           std::size_t bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    // upper_bound gives the first base above the address, and its predecessor the last base at or
    // below it.
    const auto after = allocations.upper_bound(begin);
    if (after == allocations.begin()) return false;
    const auto& [holder_begin, holder_bytes] = *std::prev(after);
    const std::uintptr_t offset = begin - holder_begin;
    // Comparing bytes with holder_bytes - offset cannot overflow the way offset + bytes could. For
    // a holder at 1000 of 100 bytes, 50 bytes at 1050 fit, but 51 do not.
    return offset <= holder_bytes && bytes <= holder_bytes - offset;
}

bool overlaps_any(const allocation_map& allocations, const void* address, std::size_t bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(address);
    // end is clamped so that begin + bytes cannot wrap past the top of the address space.
    const std::uintptr_t end = bytes > UINTPTR_MAX - begin ? UINTPTR_MAX : begin + bytes;
    auto after = allocations.lower_bound(end);
    if (after == allocations.begin()) return false;
    const auto last = std::prev(after);
    // Only the allocation with the highest base below end is checked, and it overlaps when it
    // reaches past begin.
    return last->first + last->second > begin;
}

std::size_t page_rounded(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192 and 0 stays 0.
    return (bytes + page - 1) / page * page;
}

void prefer_huge_pages(void* pages, std::size_t bytes) {
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    // Ranges under 2 MiB get no advice, and the result of madvise is ignored.
    if (bytes >= huge_page) madvise(pages, bytes, MADV_HUGEPAGE);
}

work_queue* ordered_queue(emulator& device, cudaStream_t stream) {
    if (stream == nullptr) {
        // Work on the null stream waits for every created stream. The legacy queue is made at its
        // first use, and again after a fork clears it.
        for (CUstream_st* other : device.streams)
            other->queue.drain();
        if (!device.legacy_stream) device.legacy_stream = std::make_unique<work_queue>();
        return device.legacy_stream.get();
    }
    // A stream the device did not create gives null. A created one first waits for the legacy
    // queue.
    if (!device.streams.contains(stream)) return nullptr;
    if (device.legacy_stream) device.legacy_stream->drain();
    return &stream->queue;
}

void drain_all(emulator& device) {
    if (device.legacy_stream) device.legacy_stream->drain();
    for (CUstream_st* stream : device.streams)
        stream->queue.drain();
}

allocation_span prepared_allocation(emulator& device, const void* address) {
    // Needs an address at or above some buffer's base; otherwise upper_bound returns begin() and
    // prev has nothing before it.
    const auto holder =
        std::prev(device.device_buffers.upper_bound(reinterpret_cast<std::uintptr_t>(address)));
    const allocation_span buffer{holder->first, holder->second};
    // erase returns 1 only at the buffer's first preparation, so the fill happens once. The guard
    // opens the pages for it and closes them at the end of the block.
    if (device.fresh_device_buffers.erase(buffer.base) == 1) {
        const device_access open(device, buffer);
        std::memset(reinterpret_cast<void*>(buffer.base), fresh_memory_byte, buffer.bytes);
    }
    return buffer;
}

device_access::device_access(emulator& device, allocation_span buffer)
    : device_(device), buffer_(buffer) {
    // Zero-byte buffers are never protected, and the destructor skips them too.
    if (buffer.bytes == 0) return;
    const std::lock_guard guard(device.access_lock);
    // Only the first open changes protection, over whole pages. If that fails the process aborts.
    if (device.open_counts[buffer.base]++ == 0 &&
        mprotect(reinterpret_cast<void*>(buffer.base), page_rounded(buffer.bytes),
                 PROT_READ | PROT_WRITE) != 0)
        std::abort();
}

device_access::~device_access() {
    if (buffer_.bytes == 0) return;
    const std::lock_guard guard(device_.access_lock);
    const auto count = device_.open_counts.find(buffer_.base);
    // The entry exists because the constructor counted it. The last close removes the entry and
    // makes the pages inaccessible again.
    if (--count->second > 0) return;
    device_.open_counts.erase(count);
    mprotect(reinterpret_cast<void*>(buffer_.base), page_rounded(buffer_.bytes), PROT_NONE);
}

} // namespace kelvane::emu

extern "C" kelvane_emu_census kelvane_emu_take_census(void) {
    using kelvane::emu::operation;
    auto& device = kelvane::emu::the_emulator();
    // Taken under the device lock, so counts and sizes come from one moment.
    const std::lock_guard guard(device.lock);
    auto calls = [&device](operation op) { return device.calls[static_cast<std::size_t>(op)]; };
    return {device.device_buffers.size(),  device.device_bytes,
            device.pinned_buffers.size(),  device.plans.size(),
            calls(operation::cudaMalloc),  calls(operation::cudaMallocHost),
            calls(operation::cufftPlan1d), calls(operation::cufftExecC2C)};
}
