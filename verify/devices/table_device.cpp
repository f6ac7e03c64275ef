/*
 * Serves a printed comparison table as a device. Each plan copies the table's device column as raw
 * bytes, and every execution copies those bytes into the output buffer just past its leading
 * guard, so the checker reads the printed values back as if computed. Two host vectors hold the
 * input and output sides: write stores a side's guarded bytes and read returns them. The output
 * side must be written before any execution, since execute copies into it without sizing it.
 * Timing calls throw, and timed() reports false.
 */
#include "table_device.hpp"

#include <cstring>
#include <stdexcept>

namespace kelvane::verify {
namespace {

// Copies the complex values' bytes as they lie in memory, with no conversion; an empty column
// gives an empty buffer.
byte_buffer bytes_of(const std::vector<kelvane_complex>& values) {
    const auto* first = reinterpret_cast<const std::byte*>(values.data());
    return byte_buffer(first, first + values.size() * sizeof(kelvane_complex));
}

// The printed device column is what every execution writes into the output buffer.
class table_plan final : public device_plan {
  public:
    explicit table_plan(const comparison_table& table) : values_(bytes_of(table.device)) {}
    void write(buffer_side side, std::span<const std::byte> guarded) override {
        host(side).assign(guarded.begin(), guarded.end());
    }
    byte_buffer read(buffer_side side) override { return host(side); }
    // The direction is ignored, so forward and backward both yield the printed column.
    // Precondition: output_ holds at least guard_bytes plus the column's bytes; the trailing guard
    // bytes are left untouched.
    void execute(bool) override {
        std::memcpy(output_.data() + guard_bytes, values_.data(), values_.size());
    }
    bool executes_backwards() const override { return false; }
    std::optional<double> first_execution_seconds() const override { return std::nullopt; }
    void run_other_work() override {}
    bool execute_on_a_stream() override { return false; }
    // The given inputs are ignored: 4 threads of 2 executions each get 8 copies of the same output
    // buffer.
    std::vector<byte_buffer> execute_concurrently(std::span<const std::byte>,
                                                  std::span<const std::byte>, int threads,
                                                  int per_thread) override {
        execute(false);
        return std::vector<byte_buffer>(static_cast<std::size_t>(threads * per_thread), output_);
    }
    std::optional<std::size_t> work_area_bytes() const override { return std::nullopt; }
    void write_work_area(std::span<const std::byte>) override {}
    execution_times time_execution(int, const sampling&, double) override {
        throw std::logic_error("a printed table times nothing");
    }
    round_times time_leg(std::span<const std::byte>) override {
        throw std::logic_error("a printed table times nothing");
    }

  private:
    byte_buffer values_;
    byte_buffer output_;
    byte_buffer input_;

    byte_buffer& host(buffer_side side) { return side == buffer_side::input ? input_ : output_; }
};

class table_device final : public device {
  public:
    table_device(const comparison_table& table, const std::string& path) : table_(table) {
        d_.name = "the device column of " + path;
        d_.summary = "read from a table (values as printed)";
        d_.label = "GPU column of the table";
    }
    const device_description& description() const override { return d_; }
    bool timed() const override { return false; }
    std::optional<double> context_seconds() const override { return std::nullopt; }
    std::optional<double> first_plan_seconds() const override { return std::nullopt; }
    plan_outcome plan(const transform_case&) override {
        return std::make_unique<table_plan>(table_);
    }
    std::size_t host_bytes(const transform_case&) const override { return 0; }

  private:
    // A reference, so the table must outlive this device; each plan copies the column when it is
    // made and keeps no reference to the table.
    const comparison_table& table_;
    device_description d_;
};

} // namespace

std::unique_ptr<device> open_table_device(const comparison_table& table, const std::string& path) {
    return std::make_unique<table_device>(table, path);
}

} // namespace kelvane::verify
