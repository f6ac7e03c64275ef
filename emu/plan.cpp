/*
 * Turns plan parameters into FFT plans and executes them on host memory. describe_plan checks the
 * rank, lengths, batch, type and optional advanced layouts, and refuses any plan whose indices
 * could reach most_addressed_elements. fft_plan owns a typed_engines: float plans compute in
 * double and double plans in long double. sides_of derives each side's logical lengths and
 * data_layout for a placement, and element_index turns them into flat indices. An execution
 * gathers each member into work_ as complex values, transforms it axis by axis, and stores it
 * rounded once; single-precision power-of-two 1D C2C plans with unit strides go to transform_plan
 * instead.
 */
#include "plan.hpp"

#include <algorithm>
#include <bit>
#include <complex>
#include <limits>

namespace kelvane::emu {
namespace {

using shape = std::array<std::size_t, 3>;

enum class kind { complex_to_complex, real_to_complex, complex_to_real };

// Every type but the four real ones counts as complex-to-complex; describe_plan refuses values
// outside the six types through is_type before storing one.
kind kind_of(cufftType type) {
    switch (type) {
    case CUFFT_R2C:
    case CUFFT_D2Z:
        return kind::real_to_complex;
    case CUFFT_C2R:
    case CUFFT_Z2D:
        return kind::complex_to_real;
    default:
        return kind::complex_to_complex;
    }
}

bool double_precision(cufftType type) {
    return type == CUFFT_Z2Z || type == CUFFT_D2Z || type == CUFFT_Z2D;
}

bool is_type(int type) {
    switch (type) {
    case CUFFT_R2C:
    case CUFFT_C2R:
    case CUFFT_C2C:
    case CUFFT_D2Z:
    case CUFFT_Z2D:
    case CUFFT_Z2Z:
        return true;
    default:
        return false;
    }
}

// Only the first rank entries count: {4,6,9} with rank 2 gives 24.
std::size_t product(const shape& lengths, int rank) {
    std::size_t total = 1;
    for (int t = 0; t < rank; ++t)
        total *= lengths[static_cast<std::size_t>(t)];
    return total;
}

// The complex side of a real transform: n/2 + 1 along the last dimension.
shape halved(shape lengths, int rank) {
    // For n {4,7} in rank 2 this gives {4,4}.
    std::size_t& last = lengths[static_cast<std::size_t>(rank - 1)];
    last = last / 2 + 1;
    return lengths;
}

// The next index after x in row-major order over `lengths`; false after the last.
bool advance(shape& x, const shape& lengths, int rank) {
    for (std::size_t t = static_cast<std::size_t>(rank); t-- > 0;) {
        if (++x[t] < lengths[t]) return true;
        x[t] = 0;
    }
    return false;
}

// Elements from the start of a buffer to the last one an execution touches, that one included.
std::size_t extent(const data_layout& layout, int rank, const shape& lengths, std::size_t batch) {
    // Takes the last index of the last member: a packed 1D side of length 4 with batch 3 gives 2 *
    // 4 + 3 = 11, so the extent is 12. describe_plan keeps every length and the batch at least 1.
    shape last{};
    for (std::size_t t = 0; t < static_cast<std::size_t>(rank); ++t)
        last[t] = lengths[t] - 1;
    return element_index(layout, rank, last, batch - 1) + 1;
}

data_layout packed(const shape& lengths, int rank) {
    // element_index never reads embed[0], so the lengths serve whole as the embed; distance is one
    // member's element count.
    return {lengths, 1, product(lengths, rank)};
}

// The logical lengths and the layout of each side, once the placement is known.
struct sides {
    shape in_lengths;
    shape out_lengths;
    data_layout in;
    data_layout out;
};

sides sides_of(const plan_description& d, bool in_place) {
    const kind k = kind_of(d.type);
    const shape complex_lengths = k == kind::complex_to_complex ? d.n : halved(d.n, d.rank);
    sides s{k == kind::complex_to_real ? complex_lengths : d.n,
            k == kind::real_to_complex ? complex_lengths : d.n,
            {},
            {}};
    // Advanced layouts are taken as given for both placements; only the default layouts depend on
    // placement.
    if (d.advanced) {
        s.in = (*d.advanced)[0];
        s.out = (*d.advanced)[1];
        return s;
    }
    s.in = packed(s.in_lengths, d.rank);
    s.out = packed(s.out_lengths, d.rank);
    // In place, the real side has the complex side's room: 2 * (n/2 + 1) reals a row.
    if (in_place && k != kind::complex_to_complex) {
        // For an in-place R2C with n = 6, the complex side holds 4 per row, so the real side gets
        // 8 on the last axis and distance 8; reals 6 and 7 of each row are padding that input_at
        // never reads.
        data_layout& real_side = k == kind::real_to_complex ? s.in : s.out;
        real_side.embed = complex_lengths;
        real_side.embed[static_cast<std::size_t>(d.rank - 1)] *= 2;
        real_side.distance = 2 * product(complex_lengths, d.rank);
    }
    return s;
}

// Bytes of one element of a side: real or complex, single or double.
std::size_t element_bytes(cufftType type, bool complex_side) {
    return (double_precision(type) ? sizeof(double) : sizeof(float)) * (complex_side ? 2 : 1);
}

bool fast_path_applies(const plan_description& d) {
    const bool unit_strides =
        !d.advanced || ((*d.advanced)[0].stride == 1 && (*d.advanced)[1].stride == 1);
    // Only single-precision C2C qualifies, because the fast path works on cufftComplex;
    // std::has_single_bit admits lengths that are powers of two.
    return d.type == CUFFT_C2C && d.rank == 1 && std::has_single_bit(d.n[0]) && unit_strides;
}

// The most elements one side of a plan may address: far beyond any device, and small enough
// that every index and byte count an execution forms fits in size_t.
constexpr std::size_t most_addressed_elements = std::size_t{1} << 40;

// Whether a checked product of the lengths, and each side's extent, stay within
// most_addressed_elements, in place and out of place.
bool addressable(const plan_description& d) {
    // First the batch times every length, checked: batch 2 with n {2^20, 2^20} exceeds 2^40 and is
    // refused.
    std::size_t total = d.batch;
    for (std::size_t t = 0; t < static_cast<std::size_t>(d.rank); ++t)
        if (__builtin_mul_overflow(total, d.n[t], &total) || total > most_addressed_elements)
            return false;
    // The placement is not known at planning, so both in-place and out-of-place layouts are
    // checked.
    for (const bool in_place : {false, true}) {
        const sides s = sides_of(d, in_place);
        for (const auto& [layout, lengths] :
             {std::pair{s.in, s.in_lengths}, std::pair{s.out, s.out_lengths}}) {
            // The last element's index, term by term, each checked.
            std::size_t offset = lengths[0] - 1;
            // Mirrors element_index: for lengths {4,6} and embed[1] 8, the offset is 3 * 8 + 5 =
            // 29 before the stride.
            for (std::size_t t = 1; t < static_cast<std::size_t>(d.rank); ++t)
                if (__builtin_mul_overflow(offset, layout.embed[t], &offset) ||
                    __builtin_add_overflow(offset, lengths[t] - 1, &offset))
                    return false;
            std::size_t last = 0;
            std::size_t members = 0;
            // The stride and the earlier members are added last; the final index must stay below
            // 2^40, so every extent and byte count derived from it fits.
            if (__builtin_mul_overflow(offset, layout.stride, &offset) ||
                __builtin_mul_overflow(d.batch - 1, layout.distance, &members) ||
                __builtin_add_overflow(offset, members, &last) || last >= most_addressed_elements)
                return false;
        }
    }
    return true;
}

} // namespace

std::size_t element_index(const data_layout& layout, int rank, const shape& x, std::size_t b) {
    // Row-major over embed rather than lengths, then scaled by stride and shifted by member:
    // embed[1] 5, stride 1, distance 20, x {2,3} and b 1 give 2 * 5 + 3 = 13 and 20 + 13 = 33.
    std::size_t offset = x[0];
    for (std::size_t t = 1; t < static_cast<std::size_t>(rank); ++t)
        offset = offset * layout.embed[t] + x[t];
    return b * layout.distance + offset * layout.stride;
}

namespace detail {

// The transforms of one plan, in the precision its type computes in.
class plan_engines {
  public:
    // Lets fft_plan hold either precision behind one pointer.
    virtual ~plan_engines() = default;
    virtual void execute(const plan_description& d, const sides& s, const void* in, void* out,
                         int sign) = 0;
};

} // namespace detail

namespace {

// `Stored` is the plan's precision, `Real` the one it computes in.
template <class Stored, class Real>
class typed_engines final : public detail::plan_engines {
  public:
    using complex = std::complex<Real>;

    explicit typed_engines(const plan_description& d) {
        // A fast-path plan keeps no engines, work_ or line_; execute tests fast_ before it uses
        // any of them.
        if (fast_path_applies(d)) {
            fast_ = std::make_unique<transform_plan>(d.n[0]);
            return;
        }
        std::size_t longest = 0;
        for (std::size_t t = 0; t < static_cast<std::size_t>(d.rank); ++t) {
            // Axes of equal length share one engine: n {8,8,5} builds two, and axes_ points at the
            // 8, the 8 and the 5.
            const auto same = std::find_if(owned_.begin(), owned_.end(),
                                           [&](const auto& e) { return e->length() == d.n[t]; });
            if (same == owned_.end()) {
                owned_.push_back(std::make_unique<fft_engine<Real>>(d.n[t]));
                axes_.push_back(owned_.back().get());
            } else {
                axes_.push_back(same->get());
            }
            longest = std::max(longest, d.n[t]);
        }
        work_.resize(product(d.n, d.rank));
        // Rank 1 transforms straight into work_, so only several dimensions need line_.
        if (d.rank > 1) line_.resize(longest);
    }

    void execute(const plan_description& d, const sides& s, const void* in, void* out,
                 int sign) override {
        const auto* input = static_cast<const Stored*>(in);
        auto* output = static_cast<Stored*>(out);
        const kind k = kind_of(d.type);
        for (std::size_t b = 0; b < d.batch; ++b) {
            if (fast_) {
                // A member is addressed by its distance alone, which the unit strides of the fast
                // path allow.
                fast_->execute(static_cast<const cufftComplex*>(in) + b * s.in.distance,
                               static_cast<cufftComplex*>(out) + b * s.out.distance, sign);
                continue;
            }
            // R2C always runs forward and C2R always inverse; the caller's sign applies only to
            // complex-to-complex types.
            transform_member(d, s, input, b,
                             k == kind::complex_to_complex ? sign
                             : k == kind::real_to_complex  ? CUFFT_FORWARD
                                                           : CUFFT_INVERSE);
            store_member(d, s, output, b);
        }
        // This happens after every member has been read. In place it is skipped, because the
        // output shares the buffer.
        if (k == kind::complex_to_real && in != out)
            overwrite_input(d, s, const_cast<Stored*>(input));
    }

  private:
    std::unique_ptr<transform_plan> fast_;
    std::vector<std::unique_ptr<fft_engine<Real>>> owned_;
    std::vector<fft_engine<Real>*> axes_;
    std::vector<complex> work_; // one member, packed, all lengths complex
    std::vector<complex> line_; // one line of a multi-dimensional member

    // Input element x of member b as complex: a real side's with imaginary part 0, and for
    // C2R, past the half it holds, the conjugate of the element at -x.
    complex input_at(const plan_description& d, const sides& s, const Stored* input, std::size_t b,
                     shape x) const {
        const kind k = kind_of(d.type);
        if (k == kind::real_to_complex)
            return {static_cast<Real>(input[element_index(s.in, d.rank, x, b)]), Real{0}};
        bool conjugate = false;
        const auto last = static_cast<std::size_t>(d.rank - 1);
        // Indices past the stored half are mirrored on every axis, x becoming n - x except at 0:
        // with n {4,6}, x {1,5} reads {3,1} conjugated.
        if (k == kind::complex_to_real && x[last] >= s.in_lengths[last]) {
            for (std::size_t t = 0; t <= last; ++t)
                x[t] = x[t] == 0 ? 0 : d.n[t] - x[t];
            conjugate = true;
        }
        // A complex element is two consecutive Stored values, so the flat index is doubled.
        const Stored* at = input + 2 * element_index(s.in, d.rank, x, b);
        const complex value(static_cast<Real>(at[0]), static_cast<Real>(at[1]));
        return conjugate ? std::conj(value) : value;
    }

    // Member b's full transform into work_.
    void transform_member(const plan_description& d, const sides& s, const Stored* input,
                          std::size_t b, int sign) {
        if (d.rank == 1) {
            // The lambda gathers input on demand, so rank 1 needs no separate copy of the member.
            axes_[0]->transform(
                [&](std::size_t j) {
                    return input_at(d, s, input, b, {j, 0, 0});
                },
                work_.data(), sign);
            return;
        }
        shape x{};
        // advance in the loop header keeps x in step with e, in row-major order over n.
        for (std::size_t e = 0; e < work_.size(); ++e, advance(x, d.n, d.rank))
            work_[e] = input_at(d, s, input, b, x);
        // Axis by axis: every line along axis t, through a line of its own.
        for (std::size_t t = 0; t < static_cast<std::size_t>(d.rank); ++t) {
            // stride is the product of the later lengths. For n {4,6}, axis 0 has stride 6 and one
            // outer block of 24 holding 6 columns; axis 1 has stride 1 and rows starting at 0, 6,
            // 12 and 18.
            std::size_t stride = 1;
            for (std::size_t u = t + 1; u < static_cast<std::size_t>(d.rank); ++u)
                stride *= d.n[u];
            const std::size_t length = d.n[t];
            for (std::size_t outer = 0; outer < work_.size(); outer += length * stride)
                for (std::size_t inner = 0; inner < stride; ++inner) {
                    complex* const start = work_.data() + outer + inner;
                    // The engine reads from work_ and writes to line_, and the line is copied back
                    // afterwards, so no element is overwritten before it has been read.
                    axes_[t]->transform([&](std::size_t j) { return start[j * stride]; },
                                        line_.data(), sign);
                    for (std::size_t j = 0; j < length; ++j)
                        start[j * stride] = line_[j];
                }
        }
    }

    // Member b's output from work_, each element rounded once.
    void store_member(const plan_description& d, const sides& s, Stored* output,
                      std::size_t b) const {
        const kind k = kind_of(d.type);
        shape x{};
        for (std::size_t e = 0; e < work_.size(); ++e) {
            const auto last = static_cast<std::size_t>(d.rank - 1);
            // work_ covers the full n, so R2C stores only the first n/2 + 1 along the last axis;
            // C2R keeps the real part and drops the imaginary one.
            if (k != kind::real_to_complex || x[last] < s.out_lengths[last]) {
                const std::size_t at = element_index(s.out, d.rank, x, b);
                if (k == kind::complex_to_real) {
                    // The cast from Real to Stored is the only rounding into the plan's precision.
                    output[at] = static_cast<Stored>(work_[e].real());
                } else {
                    output[2 * at] = static_cast<Stored>(work_[e].real());
                    output[2 * at + 1] = static_cast<Stored>(work_[e].imag());
                }
            }
            advance(x, d.n, d.rank);
        }
    }

    // What an out-of-place C2R leaves in its input: NaN in every element it read.
    static void overwrite_input(const plan_description& d, const sides& s, Stored* input) {
        const Stored nan = std::numeric_limits<Stored>::quiet_NaN();
        // Counts the complex input elements of one member, which for C2R is the halved lengths.
        const std::size_t count = product(s.in_lengths, d.rank);
        for (std::size_t b = 0; b < d.batch; ++b) {
            shape x{};
            for (std::size_t e = 0; e < count; ++e, advance(x, s.in_lengths, d.rank)) {
                const std::size_t at = element_index(s.in, d.rank, x, b);
                input[2 * at] = input[2 * at + 1] = nan;
            }
        }
    }
};

} // namespace

template <class Int>
cufftResult describe_plan(int rank, const Int* n, const Int* inembed, Int istride, Int idist,
                          const Int* onembed, Int ostride, Int odist, int type, Int batch,
                          plan_description& description) {
    // A bad rank, a null n or a batch below 1 gives CUFFT_INVALID_SIZE before the type is
    // examined.
    if (rank < 1 || rank > 3 || n == nullptr || batch < 1) return CUFFT_INVALID_SIZE;
    plan_description d;
    d.rank = rank;
    d.batch = static_cast<std::size_t>(batch);
    for (std::size_t t = 0; t < static_cast<std::size_t>(rank); ++t) {
        if (n[t] < 1) return CUFFT_INVALID_SIZE;
        d.n[t] = static_cast<std::size_t>(n[t]);
    }
    if (!is_type(type)) return CUFFT_INVALID_VALUE;
    d.type = static_cast<cufftType>(type);
    // Advanced layouts are used only when both embeds are given; otherwise the strides and
    // distances are not read and sides_of derives packed layouts.
    if (inembed != nullptr && onembed != nullptr) {
        if (istride < 1 || idist < 1 || ostride < 1 || odist < 1) return CUFFT_INVALID_VALUE;
        // Embeds are checked against each side's out-of-place lengths, so an R2C output embed need
        // only hold n/2 + 1 on the last axis; embed[0] is neither checked nor read.
        const sides basic = sides_of(d, false);
        std::array<data_layout, 2> layouts{};
        const Int* embeds[2] = {inembed, onembed};
        const shape* lengths[2] = {&basic.in_lengths, &basic.out_lengths};
        for (std::size_t side = 0; side < 2; ++side)
            for (std::size_t t = 1; t < static_cast<std::size_t>(rank); ++t) {
                if (embeds[side][t] < 0 ||
                    static_cast<std::size_t>(embeds[side][t]) < (*lengths[side])[t])
                    return CUFFT_INVALID_VALUE;
                layouts[side].embed[t] = static_cast<std::size_t>(embeds[side][t]);
            }
        layouts[0].stride = static_cast<std::size_t>(istride);
        layouts[0].distance = static_cast<std::size_t>(idist);
        layouts[1].stride = static_cast<std::size_t>(ostride);
        layouts[1].distance = static_cast<std::size_t>(odist);
        d.advanced = layouts;
    }
    // Every index an execution forms must fit: no plan addresses more elements than this.
    if (!addressable(d)) return CUFFT_INVALID_SIZE;
    // description is written only on success, so a refused plan leaves the caller's copy
    // untouched.
    description = d;
    return CUFFT_SUCCESS;
}

// Instantiated for int and long long size arguments.
template cufftResult describe_plan(int, const int*, const int*, int, int, const int*, int, int, int,
                                   int, plan_description&);
template cufftResult describe_plan(int, const long long*, const long long*, long long, long long,
                                   const long long*, long long, long long, int, long long,
                                   plan_description&);

fft_plan::fft_plan(const plan_description& description) : description_(description) {
    if (double_precision(description.type)) {
        engines_ = std::make_unique<typed_engines<double, long double>>(description);
    } else {
        engines_ = std::make_unique<typed_engines<float, double>>(description);
    }
}

fft_plan::~fft_plan() = default;

std::size_t fft_plan::work_bytes(const plan_description& d) {
    // Counts what typed_engines allocates: the fast path's own work size, or else work_, line_ in
    // several dimensions, and one engine per distinct length.
    if (fast_path_applies(d)) return transform_plan::work_bytes(d.n[0]);
    const bool wide = double_precision(d.type);
    const std::size_t complex_bytes =
        wide ? sizeof(std::complex<long double>) : sizeof(std::complex<double>);
    // One member and, in several dimensions, one line of the longest axis; an engine for each
    // distinct length, as the axes share them.
    std::size_t bytes = product(d.n, d.rank) * complex_bytes;
    if (d.rank > 1) bytes += *std::max_element(d.n.begin(), d.n.begin() + d.rank) * complex_bytes;
    for (std::size_t t = 0; t < static_cast<std::size_t>(d.rank); ++t) {
        // A length already seen on an earlier axis shares its engine and adds nothing: n {8,8,5}
        // counts engines of length 8 and 5.
        const bool shared = std::find(d.n.begin(), d.n.begin() + static_cast<std::ptrdiff_t>(t),
                                      d.n[t]) != d.n.begin() + static_cast<std::ptrdiff_t>(t);
        if (shared) continue;
        bytes += wide ? fft_engine<long double>::work_bytes(d.n[t])
                      : fft_engine<double>::work_bytes(d.n[t]);
    }
    return bytes;
}

std::size_t fft_plan::input_bytes(bool in_place) const {
    const sides s = sides_of(description_, in_place);
    // The input side is complex except for R2C: a packed 1D C2C of length 8 and batch 2 is 16
    // elements of 8 bytes, which is 128 bytes.
    return extent(s.in, description_.rank, s.in_lengths, description_.batch) *
           element_bytes(description_.type, kind_of(description_.type) != kind::real_to_complex);
}

std::size_t fft_plan::output_bytes(bool in_place) const {
    const sides s = sides_of(description_, in_place);
    return extent(s.out, description_.rank, s.out_lengths, description_.batch) *
           element_bytes(description_.type, kind_of(description_.type) != kind::complex_to_real);
}

void fft_plan::execute(const void* in, void* out, int sign) {
    // in == out selects the in-place sides, which differ only for real types without advanced
    // layouts.
    engines_->execute(description_, sides_of(description_, in == out), in, out, sign);
}

std::array<std::size_t, 3> fft_plan::output_lengths(bool in_place) const {
    // The sides are recomputed on each call; nothing is cached per placement.
    return sides_of(description_, in_place).out_lengths;
}

data_layout fft_plan::output_layout(bool in_place) const {
    return sides_of(description_, in_place).out;
}

} // namespace kelvane::emu
