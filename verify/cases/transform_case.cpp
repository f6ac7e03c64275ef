/*
 * Defines where a transform case's elements lie and whether a case can run. geometry_of turns the
 * lengths, type and optional strides, distances and embeds into both sides' layouts, and
 * side_layout maps a member and a row-major index to a buffer index. case_problem checks a case
 * step by step before it builds that geometry: it keeps every index term within 2^40 and tests
 * interleaved batch members for shared elements. Shapes are also formatted and parsed here, a case
 * is written back as command-line options, and the quick and full suites of seeded random cases
 * are built.
 */
#include "transform_case.hpp"

#include "shell_word.hpp"

#include <bit>
#include <charconv>
#include <climits>

namespace kelvane::verify {

bool double_precision(fft_type type) {
    return type == fft_type::z2z || type == fft_type::d2z || type == fft_type::z2d;
}
bool real_input(fft_type type) {
    return type == fft_type::r2c || type == fft_type::d2z;
}
bool real_output(fft_type type) {
    return type == fft_type::c2r || type == fft_type::z2d;
}
bool complex_only(fft_type type) {
    return type == fft_type::c2c || type == fft_type::z2z;
}

std::size_t total_length(const transform_case& c) {
    std::size_t total = 1;
    for (const std::size_t n : c.lengths)
        total *= n;
    return total;
}

// R2C and D2Z are always forward and C2R and Z2D never; only C2C and Z2Z follow c.inverse.
bool forward(const transform_case& c) {
    return real_input(c.type) || (complex_only(c.type) && !c.inverse);
}

// Only a 1D C2C case of power-of-two length qualifies: 1024 does, while 1000 or a 2D shape does
// not.
bool four1_applies(const transform_case& c) {
    return c.type == fft_type::c2c && c.lengths.size() == 1 && std::has_single_bit(c.lengths[0]);
}

std::size_t side_layout::elements() const {
    return lengths[0] * lengths[1] * lengths[2];
}

// The row-major logical index is split by the lengths and re-formed with the embed as row and
// plane pitches, then scaled by stride, with the member's distance added. Example: lengths {1, 3,
// 4}, embed {1, 3, 6}, stride 2, distance 40: logical 5 gives x2 = 1, x1 = 1, x0 = 0, so (1 * 6 +
// 1) * 2 = 14 for member 0 and 54 for member 1.
std::size_t side_layout::index(std::size_t member, std::size_t logical) const {
    const std::size_t x2 = logical % lengths[2];
    const std::size_t x1 = logical / lengths[2] % lengths[1];
    const std::size_t x0 = logical / lengths[2] / lengths[1];
    return member * distance + ((x0 * embed[1] + x1) * embed[2] + x2) * stride;
}

std::size_t side_layout::extent(std::size_t batch) const {
    // Every term of index grows with the member and with each coordinate, so the last member's
    // last element has the largest index and this is the side's span in elements. batch must be at
    // least 1, or batch - 1 wraps.
    return index(batch - 1, elements() - 1) + 1;
}

std::size_t case_geometry::input_bytes() const {
    // A complex element takes two reals, so the byte count is the extent times real_bytes times 1
    // or 2.
    return in.extent(batch) * real_bytes * (in.complex ? 2 : 1);
}
std::size_t case_geometry::output_bytes() const {
    return out.extent(batch) * real_bytes * (out.complex ? 2 : 1);
}
std::size_t case_geometry::buffer_bytes(bool in_place) const {
    // In place, the one buffer must hold whichever side reaches further; out of place it holds the
    // input alone.
    return in_place ? std::max(input_bytes(), output_bytes()) : input_bytes();
}

namespace {

// Lengths and embeds as three entries, the missing outer ones 1: an element's offset is then
// the same sum for every rank.
std::array<std::size_t, 3> padded_to_three(std::span<const std::size_t> lengths) {
    std::array<std::size_t, 3> three{1, 1, 1};
    // The lengths go to the right end: {6, 5} becomes {1, 6, 5}. case_problem checks that there
    // are at most three before it calls geometry_of.
    std::copy(lengths.begin(), lengths.end(), three.end() - static_cast<long>(lengths.size()));
    return three;
}

side_layout packed(std::array<std::size_t, 3> lengths, bool complex) {
    return {complex, lengths, lengths, 1, lengths[0] * lengths[1] * lengths[2]};
}

} // namespace

bool advanced_layout(const transform_case& c) {
    return c.stride || c.distance || c.output_stride || c.output_distance || c.embed ||
           c.output_embed;
}

case_geometry geometry_of(const transform_case& c) {
    case_geometry g;
    g.rank = static_cast<int>(c.lengths.size());
    g.batch = c.batch;
    for (std::size_t t = 0; t < c.lengths.size(); ++t)
        g.n[t] = static_cast<int>(c.lengths[t]);
    g.real_bytes = double_precision(c.type) ? sizeof(double) : sizeof(float);
    const std::array<std::size_t, 3> full = padded_to_three(c.lengths);
    std::array<std::size_t, 3> half = full;
    // The half shape keeps n/2 + 1 along the last length: 7 gives 4 and 8 gives 5.
    half[2] = half[2] / 2 + 1;
    const bool r2c = real_input(c.type);
    const bool c2r = real_output(c.type);
    // The input is complex except for R2C and D2Z and the output except for C2R and Z2D; the half
    // shape goes on the complex side of a real type.
    g.in = packed(c2r ? half : full, !r2c);
    g.out = packed(r2c ? half : full, !c2r);
    g.advanced = advanced_layout(c);
    if (g.advanced) {
        if (c.embed) g.in.embed = padded_to_three(*c.embed);
        // Without --oembed the output takes --embed too, also on the half-spectrum side of a real
        // type, whose last length differs from the input's.
        if (c.output_embed || c.embed)
            g.out.embed = padded_to_three(c.output_embed.value_or(*c.embed));
        auto volume = [](const side_layout& side) {
            return side.embed[0] * side.embed[1] * side.embed[2];
        };
        g.in.stride = c.stride.value_or(1);
        // An unset output stride follows the input stride, and an unset distance is the stride
        // times the embed's volume; an unset output distance follows --dist whenever that is
        // given.
        g.out.stride = c.output_stride.value_or(g.in.stride);
        g.in.distance = c.distance.value_or(g.in.stride * volume(g.in));
        g.out.distance =
            c.output_distance.value_or(c.distance ? *c.distance : g.out.stride * volume(g.out));
    } else if (c.in_place && (r2c || c2r)) {
        // The real side has the complex side's room: 2 * (n/2 + 1) reals a row.
        side_layout& real_side = r2c ? g.in : g.out;
        // Example: a last length of 8 gives a half of 5, so each real row holds 10 reals, 2 of
        // them padding, and a member spans 10 times the outer lengths.
        real_side.embed[2] = 2 * half[2];
        real_side.distance = 2 * half[0] * half[1] * half[2];
    }
    return g;
}

namespace {

// The most elements an interleaved side may span: its members' element sets are tested one bit
// an element.
constexpr std::size_t most_interleaved_elements = std::size_t{1} << 31;

struct shared_place {
    std::size_t first;  // member
    std::size_t second; // member
    std::size_t third;  // buffer index
};

// Two members that hold one element, and where: the sets tested, not the distance, so that
// interleaved members (distance below a member's extent) pass where they are disjoint.
std::optional<shared_place> shared_element(const side_layout& side, std::size_t batch) {
    std::vector<bool> taken(side.extent(batch));
    const std::size_t per_member = side.elements();
    for (std::size_t b = 0; b < batch; ++b)
        for (std::size_t k = 0; k < per_member; ++k) {
            const std::size_t at = side.index(b, k);
            // The first visit claims an index; any later visit to it is a collision.
            if (!taken[at]) {
                taken[at] = true;
                continue;
            }
            // Earlier members are searched only after a collision, so a side whose members are
            // disjoint takes one pass. A collision with no earlier owner comes from two elements
            // of member b itself and is reported as b and b.
            for (std::size_t earlier = 0; earlier < b; ++earlier)
                for (std::size_t j = 0; j < per_member; ++j)
                    if (side.index(earlier, j) == at) return shared_place{earlier, b, at};
            return shared_place{b, b, at};
        }
    return std::nullopt;
}

} // namespace

std::optional<std::string> case_problem(const transform_case& c) {
    // The checks run in order and the first failing one's message is returned; the later ones,
    // geometry_of among them, rely on the bounds already checked.
    if (c.lengths.empty() || c.lengths.size() > 3) return "a shape has 1 to 3 lengths";
    for (const std::size_t n : c.lengths)
        if (n < 1 || n > INT_MAX)
            return "every length lies between 1 and " + std::to_string(INT_MAX);
    if (c.batch < 1 || c.batch > INT_MAX)
        return "--batch lies between 1 and " + std::to_string(INT_MAX);
    for (const auto* value : {&c.stride, &c.distance, &c.output_stride, &c.output_distance})
        if (*value && (**value < 1 || **value > INT_MAX))
            return "strides and distances lie between 1 and " + std::to_string(INT_MAX);
    if (c.inverse && !complex_only(c.type))
        return "--inverse is for c2c and z2z: r2c and d2z are forward, c2r and z2d inverse";
    if (c.input == input_source::file && c.input_file.empty()) return "--input needs a file";
    for (const auto* embed : {&c.embed, &c.output_embed}) {
        if (!*embed) continue;
        if ((*embed)->size() != c.lengths.size())
            return "an embed has as many entries as the shape has lengths";
        std::size_t volume = 1;
        // __builtin_mul_overflow reports a product that wraps, so a volume past SIZE_MAX is caught
        // before the 2^40 test.
        for (const std::size_t e : **embed)
            if (e > INT_MAX || __builtin_mul_overflow(volume, e, &volume) ||
                volume > std::size_t{1} << 40)
                return "an embed spans more than 2^40 elements";
    }
    // In place, only C2C and Z2Z may set a layout, and their output options may only repeat the
    // input's: an output stride equal to --stride or 1, and the same distance and embed.
    if (c.in_place && advanced_layout(c)) {
        if (!complex_only(c.type))
            return "an in-place real transform takes the packed layout: leave out --stride, "
                   "--dist and --embed";
        if ((c.output_stride && c.output_stride != c.stride.value_or(1)) ||
            (c.output_distance && c.output_distance != c.distance) ||
            (c.output_embed && c.output_embed != c.embed))
            return "in place, the output's layout is the input's: leave out --ostride, --odist "
                   "and --oembed";
    }
    // Every index must fit: a buffer of more than 2^40 elements is no case a device runs.
    std::size_t total = c.batch;
    for (const std::size_t n : c.lengths)
        if (__builtin_mul_overflow(total, n, &total) || total > std::size_t{1} << 40)
            return "the transform has more than 2^40 elements";
    const case_geometry g = geometry_of(c);
    for (const side_layout* side : {&g.in, &g.out}) {
        const char* name = side == &g.in ? "input" : "output";
        for (std::size_t t = 0; t < 3; ++t)
            if (side->embed[t] < side->lengths[t])
                return std::string("the ") + name + "'s embed " +
                       shape_text(std::span(side->embed).last(c.lengths.size())) +
                       " is smaller than its lengths " +
                       shape_text(std::span(side->lengths).last(c.lengths.size()));
        // The last element's index, each term checked before it is formed.
        constexpr std::size_t most = std::size_t{1} << 40;
        // Each bound keeps one term of index within 2^40 before extent adds them: the embed's
        // volume and the last element's offset times stride, and batch - 1 times distance. Strides
        // and distances are at least 1 by now, so the divisions are defined.
        if (side->embed[0] * side->embed[1] * side->embed[2] > most / side->stride ||
            side->elements() - 1 > most / side->stride || c.batch - 1 > most / side->distance ||
            side->extent(c.batch) > most)
            return std::string("the ") + name + " reaches past 2^40 elements";
        // Members can share elements only where one member's span exceeds the distance. Stride 5,
        // distance 1 and 256 elements give a span of 1276 over a distance of 1, so the test runs,
        // and it passes because b + 5k never repeats.
        if (c.batch > 1 && side->distance < side->extent(1)) {
            if (side->extent(c.batch) > most_interleaved_elements)
                return std::string("the ") + name +
                       "'s members interleave over more than 2^31 elements, too many to test "
                       "that they do not overlap";
            if (const auto shared = shared_element(*side, c.batch))
                return std::string("the ") + name + "'s batch members overlap: members " +
                       std::to_string(shared->first) + " and " + std::to_string(shared->second) +
                       " share element " + std::to_string(shared->third) + " of the buffer";
        }
    }
    return std::nullopt;
}

std::string shape_text(std::span<const std::size_t> lengths) {
    // The lengths are joined by 'x': {6, 5} gives "6x5", and an empty span gives an empty string.
    std::string text;
    for (const std::size_t n : lengths) {
        if (!text.empty()) text += 'x';
        text += std::to_string(n);
    }
    return text;
}

std::optional<std::vector<std::size_t>> parse_shape(std::string_view text) {
    std::vector<std::size_t> lengths;
    while (true) {
        const std::size_t x = text.find('x');
        const std::string_view part = text.substr(0, x);
        std::size_t n = 0;
        const auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), n);
        // Each part must be a whole, nonempty number that from_chars reads into size_t, so "4x",
        // "x4", "4xx5" and "4a" all fail; zero passes here and is left to case_problem.
        if (part.empty() || error != std::errc{} || stop != part.data() + part.size())
            return std::nullopt;
        lengths.push_back(n);
        if (x == std::string_view::npos) break;
        text.remove_prefix(x + 1);
    }
    // The count is tested after every part is read, so four parts fail.
    if (lengths.size() > 3) return std::nullopt;
    return lengths;
}

std::string rerun_options(const transform_case& c) {
    std::string options =
        "--type " + std::string(type_name(c.type)) + " --shape " + shape_text(c.lengths);
    auto add = [&options](const char* name, const std::optional<std::size_t>& value) {
        if (value) options += std::string(" ") + name + " " + std::to_string(*value);
    };
    // Options that hold their defaults (batch 1, out of place, forward, no layout) are left out,
    // and the seed is written only for random input, the one source it changes.
    if (c.batch != 1) options += " --batch " + std::to_string(c.batch);
    if (c.in_place) options += " --in-place";
    if (c.inverse) options += " --inverse";
    add("--stride", c.stride);
    add("--dist", c.distance);
    add("--ostride", c.output_stride);
    add("--odist", c.output_distance);
    if (c.embed) options += " --embed " + shape_text(*c.embed);
    if (c.output_embed) options += " --oembed " + shape_text(*c.output_embed);
    switch (c.input) {
    case input_source::signal:
        options += " --input signal";
        break;
    case input_source::random:
        options += " --input random --seed " + std::to_string(c.seed);
        break;
    case input_source::file:
        // A file named like a source is given as a path, so that it reads as the file.
        options += " --input " + shell_word(c.input_file == "random" || c.input_file == "signal"
                                                ? "./" + c.input_file
                                                : c.input_file);
        break;
    }
    return options;
}

namespace {

// A case of the given type and shape with seeded random input, every other field at its default.
transform_case random_case(fft_type type, std::vector<std::size_t> lengths, std::uint64_t seed,
                           std::size_t batch = 1) {
    transform_case c;
    c.type = type;
    c.lengths = std::move(lengths);
    c.batch = batch;
    c.input = input_source::random;
    c.seed = seed;
    return c;
}

std::vector<transform_case> quick_cases(std::uint64_t seed) {
    using enum fft_type;
    std::vector<transform_case> cases;
    // add returns a pointer to the case just pushed; the next push_back may reallocate the vector,
    // so each pointer is used before the next add.
    auto add = [&](fft_type type, std::vector<std::size_t> lengths, std::size_t batch = 1) {
        cases.push_back(random_case(type, std::move(lengths), seed, batch));
        return &cases.back();
    };
    // The comparison run's own transform, on its own signal.
    cases.push_back(transform_case{});
    // Every type.
    for (const fft_type type : {c2c, r2c, c2r, z2z, d2z, z2d})
        add(type, {1000});
    // Each radix from 2 to 13 alone, then mixed.
    for (const std::size_t n : {4096U, 2187U, 3125U, 2401U, 1331U, 2197U, 1296U, 30030U, 5040U})
        add(c2c, {n});
    add(z2z, {6006});
    add(d2z, {2310});
    // Primes: Bluestein's lengths, small and large.
    for (const std::size_t n : {17U, 9973U, 100003U, 1048573U})
        add(c2c, {n});
    add(z2z, {131071});
    add(r2c, {65537});
    // 2D, a non-square odd one among them.
    add(c2c, {64, 64});
    add(c2c, {45, 33});
    add(r2c, {512, 384});
    add(z2d, {81, 50});
    // 3D, one in place.
    add(c2c, {19, 17, 13});
    add(d2z, {19, 17, 13});
    add(c2c, {32, 32, 32})->in_place = true;
    // Batches of odd counts, one of them 2D.
    add(c2c, {1000}, 7);
    add(z2z, {256}, 33);
    add(c2c, {32, 24}, 5);
    add(c2c, {100}, 4095);
    // Real transforms in place.
    add(r2c, {4096})->in_place = true;
    add(c2r, {4096})->in_place = true;
    add(z2d, {30, 40}, 3)->in_place = true;
    // Strides that leave gaps, and distances between members with room after each.
    transform_case* strided = add(c2c, {1000}, 3);
    // A member spans 2 * 999 + 1 = 1999 elements, under the distance of 2100, so a gap follows
    // each member.
    strided->stride = 2;
    strided->distance = 2100;
    // The complex output of 257 elements takes the input's stride 3 and distance 1600, spanning
    // 769 elements a member.
    strided = add(r2c, {512}, 4);
    strided->stride = 3;
    strided->distance = 1600;
    strided = add(z2z, {60, 40}, 2);
    strided->stride = 1;
    strided->distance = 2500;
    // The output spans 2 * 2399 + 1 = 4799 elements a member, within its distance of 4900.
    strided->output_stride = 2;
    strided->output_distance = 4900;
    // In place with an odd last length: the complex side's last column has no real pair.
    add(r2c, {512, 511})->in_place = true;
    add(c2r, {19, 17, 13})->in_place = true;
    add(d2z, {45, 33})->in_place = true;
    // An interleaved batch: member b's element k at b + 5k, as a transform along a
    // non-contiguous axis lays it out.
    strided = add(c2c, {256}, 5);
    strided->stride = 5;
    strided->distance = 1;
    // Padded rows and planes: members stored in 64x56 arrays.
    add(c2c, {60, 50}, 3)->embed = std::vector<std::size_t>{64, 56};
    // Inverses.
    add(c2c, {1000})->inverse = true;
    add(z2z, {64, 48})->inverse = true;
    return cases;
}

std::vector<transform_case> full_cases(std::uint64_t seed) {
    using enum fft_type;
    // The full suite is the quick one followed by larger cases, all with the same seed.
    std::vector<transform_case> cases = quick_cases(seed);
    auto add = [&](fft_type type, std::vector<std::size_t> lengths, std::size_t batch = 1) {
        cases.push_back(random_case(type, std::move(lengths), seed, batch));
        return &cases.back();
    };
    add(c2c, {std::size_t{1} << 24});
    add(r2c, {256, 256, 255});
    add(c2c, {1000}, 4096);
    add(z2z, {std::size_t{1} << 22});
    add(d2z, {1024, 1024});
    add(c2r, {2048, 2048});
    add(c2c, {1000, 1000});
    add(z2z, {125, 128, 81});
    add(c2c, {256, 256, 256})->in_place = true;
    add(r2c, {100, 99, 97})->in_place = true;
    add(z2d, {2047})->in_place = true;
    transform_case* strided = add(z2z, {64, 48}, 7);
    // Seven members interleave one element apart, like the quick suite's case at stride 5.
    strided->stride = 7;
    strided->distance = 1;
    strided = add(r2c, {1000}, 3);
    strided->stride = 3;
    strided->distance = 1;
    strided->output_stride = 3;
    strided->output_distance = 1;
    transform_case* padded = add(z2z, {30, 20, 10}, 2);
    padded->embed = std::vector<std::size_t>{32, 24, 12};
    padded = add(r2c, {100, 90}, 2);
    // The input's rows of 90 reals are padded to 96, and the 100 x 46 half spectrum sits in its
    // own 100 x 48 embed.
    padded->embed = std::vector<std::size_t>{100, 96};
    padded->output_embed = std::vector<std::size_t>{100, 48};
    padded = add(c2r, {33, 40});
    // The 33 x 21 half spectrum fits the 36 x 24 embed, and the real output's rows of 40 get 42.
    padded->embed = std::vector<std::size_t>{36, 24};
    padded->output_embed = std::vector<std::size_t>{33, 42};
    for (const std::size_t n : {65521U, 999983U, 1000003U, 4194301U})
        add(c2c, {n});
    add(z2z, {999983});
    add(d2z, {1000003});
    return cases;
}

} // namespace

std::optional<std::vector<transform_case>> suite_cases(std::string_view name, std::uint64_t seed) {
    // Suite names must match exactly; any other name gives nullopt.
    if (name == "quick") return quick_cases(seed);
    if (name == "full") return full_cases(seed);
    return std::nullopt;
}

} // namespace kelvane::verify
