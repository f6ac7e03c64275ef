// A side's walk over its elements against its index(): the walk is the fast path every buffer
// pass takes, index() the definition of where an element lies.
#include "transform_case.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kelvane::verify::fft_type;
using kelvane::verify::side_layout;
using kelvane::verify::transform_case;

// Seven cases spanning each type, ranks one to three, in-place padding, strided and interleaved
// members and embedded layouts; each side's for_each_element walk must yield, for every batch
// member b and element k, exactly the index that index(b, k) gives, in the same order.
TEST(CaseLayout, TheWalkVisitsEachElementWhereIndexPutsItInOrder) {
    struct row {
        const char* name;
        transform_case c;
    };
    // Builds a case from the three fields every row sets, leaving every other field at its default
    // so the rows below only override what differs.
    auto with = [](fft_type type, std::vector<std::size_t> lengths, std::size_t batch) {
        transform_case c;
        c.type = type;
        c.lengths = std::move(lengths);
        c.batch = batch;
        return c;
    };
    std::vector<row> rows = {
        {"c2c 1D", with(fft_type::c2c, {1000}, 1)},
        {"r2c 2D, half spectrum", with(fft_type::r2c, {12, 10}, 2)},
        {"c2r 3D in place, padded rows", with(fft_type::c2r, {5, 4, 7}, 2)},
        {"strided, distant members", with(fft_type::c2c, {100}, 3)},
        {"interleaved members", with(fft_type::c2c, {16}, 5)},
        {"embedded 2D", with(fft_type::z2z, {6, 5}, 3)},
        {"embedded 3D, output strided", with(fft_type::c2c, {3, 4, 5}, 2)},
    };
    rows[2].c.in_place = true;
    rows[3].c.stride = 2;
    rows[3].c.distance = 210;
    rows[4].c.stride = 5;
    rows[4].c.distance = 1;
    rows[5].c.embed = std::vector<std::size_t>{8, 7};
    rows[5].c.distance = 60;
    rows[6].c.embed = std::vector<std::size_t>{3, 6, 7};
    rows[6].c.distance = 130;
    rows[6].c.output_stride = 3;
    rows[6].c.output_distance = 200;
    for (const row& r : rows) {
        // A row the case checker rejects would test a geometry no run could reach, so the row
        // stops the test here with its name.
        ASSERT_EQ(kelvane::verify::case_problem(r.c), std::nullopt) << r.name;
        const auto g = kelvane::verify::geometry_of(r.c);
        // Both sides are walked because r2c and c2r give them different element counts, and output
        // stride and distance can differ from the input's.
        for (const side_layout* side : {&g.in, &g.out}) {
            std::vector<std::size_t> walked;
            std::size_t next = 0;
            side->for_each_element(g.batch, [&](std::size_t b, std::size_t k, std::size_t index) {
                // The walk must go member by member, element by element: with 1000 elements,
                // member 1's element 0 must be the 1001st call, where next is 1000.
                ASSERT_EQ(b * side->elements() + k, next++) << r.name;
                walked.push_back(index);
            });
            std::vector<std::size_t> indexed;
            for (std::size_t b = 0; b < g.batch; ++b)
                for (std::size_t k = 0; k < side->elements(); ++k)
                    indexed.push_back(side->index(b, k));
            // Comparing whole vectors checks the count of visits as well as each index and its
            // order.
            EXPECT_EQ(walked, indexed) << r.name << (side == &g.in ? ", input" : ", output");
        }
    }
}

} // namespace
