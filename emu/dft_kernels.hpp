// The shapes the emulated transform's butterfly kernels share. Every kernel rounds each butterfly
// as the scalar code does, tr = wr*br - wi*bi, ti = wr*bi + wi*br, then a +- t, with
// wi = sign * imaginary.
#pragma once

#include <cstddef>

namespace kelvane::emu {

inline constexpr int most_group_passes = 3;

// Twiddles of a group of passes half, 2 half, ..., 2^(r-1) half: stage s uses those of pass
// 2^s half at e * half + k + j for e < 2^s, at real[s][e][j] and imaginary[s][e][j].
struct group_twiddles {
    const double* real[most_group_passes][1U << (most_group_passes - 1)];
    const double* imaginary[most_group_passes][1U << (most_group_passes - 1)];
};

// Groups of this many passes at most keep their samples in the compiler's vector registers.
inline constexpr int group_passes = 2;

} // namespace kelvane::emu
