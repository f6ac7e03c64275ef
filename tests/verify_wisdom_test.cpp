// FFTW's wisdom kept between runs: what reads as wisdom, a measured shape planned again from the
// file alone, and a file that another run wrote meanwhile merged rather than overwritten.
#include "fftw_wisdom.hpp"
#include "files.hpp"

#include <cstdlib>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using kelvane::test_support::read_file;
using kelvane::test_support::scratch_folder;
using kelvane::test_support::write_text;
using namespace kelvane::verify;

TEST(FftwWisdom, TheBlocksOfAWisdomText) {
    using blocks = std::vector<std::string>;
    struct row {
        const char* text;
        std::optional<blocks> expected;
    };
    const row rows[] = {
        {"", blocks{}},
        {" \n\t\r\n", blocks{}},
        {"(fftw-3.3.10 fftwf_wisdom #x1\n  (a 0 #x2)\n)\n",
         blocks{"(fftw-3.3.10 fftwf_wisdom #x1\n  (a 0 #x2)\n)"}},
        {"(fftw-a (b))(fftw-c)\n", blocks{"(fftw-a (b))", "(fftw-c)"}},
        // Anything else stands outside the blocks, or a block is not FFTW's, or is left open.
        {"{\"schema\": 3}", std::nullopt},
        {"(fftw-a) x", std::nullopt},
        {"(gnu (b))", std::nullopt},
        {"(fftw-3.3.10 fftwf_wisdom #x1\n  (a 0 #x2)\n", std::nullopt},
        {"(fftw-a))", std::nullopt},
    };
    for (const row& r : rows)
        EXPECT_EQ(wisdom_blocks(r.text), r.expected) << r.text;
}

// Whether FFTW can plan a single-precision c2c of `n` from its wisdom alone.
bool planned_from_wisdom(int n) {
    fftwf_complex* data = fftwf_alloc_complex(static_cast<std::size_t>(n));
    const fftwf_plan plan =
        fftwf_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE | FFTW_WISDOM_ONLY);
    const bool planned = plan != nullptr;
    if (planned) fftwf_destroy_plan(plan);
    fftwf_free(data);
    return planned;
}

void measure(int n) {
    fftwf_complex* data = fftwf_alloc_complex(static_cast<std::size_t>(n));
    fftwf_destroy_plan(fftwf_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE));
    fftwf_free(data);
}

TEST(FftwWisdom, AShapeMeasuredOnceIsPlannedFromTheFileAlone) {
    const scratch_folder folder;
    const std::string path = folder / "cache/kelvane/fftw-wisdom"; // its folders made on keeping
    kept_wisdom first(path);
    EXPECT_EQ(first.keep(), std::nullopt); // nothing learnt yet, nothing written
    EXPECT_EQ(read_file(path), "");
    measure(96);
    EXPECT_EQ(first.keep(), std::nullopt);
    EXPECT_NE(read_file(path).find("fftwf_wisdom"), std::string::npos);

    fftwf_forget_wisdom();
    EXPECT_FALSE(planned_from_wisdom(96));
    const kept_wisdom second(path);
    EXPECT_TRUE(planned_from_wisdom(96));
}

TEST(FftwWisdom, WisdomKeptMeanwhileByAnotherRunIsMergedAndForeignBlocksStay) {
    const scratch_folder folder;
    const std::string path = folder / "fftw-wisdom";
    kept_wisdom ours(path);
    // Another run measures one shape and keeps it, beside a block of a precision not ours.
    measure(80);
    char* theirs = fftwf_export_wisdom_to_string();
    const std::string foreign = "(fftw-3.3.10 fftwl_wisdom #x1 #x2 #x3 #x4\n)";
    write_text(path, std::string(theirs) + foreign + "\n");
    std::free(theirs);
    fftwf_forget_wisdom();
    // This run measures another, and keeps it.
    measure(112);
    EXPECT_EQ(ours.keep(), std::nullopt);

    fftwf_forget_wisdom();
    const kept_wisdom next(path);
    EXPECT_TRUE(planned_from_wisdom(80));
    EXPECT_TRUE(planned_from_wisdom(112));
    EXPECT_NE(read_file(path).find(foreign), std::string::npos);
}

TEST(FftwWisdom, WisdomThatCannotBeKeptIsNotedOnce) {
    const scratch_folder folder;
    write_text(folder / "file", "not a folder");
    kept_wisdom unkept(folder / "file/fftw-wisdom");
    measure(48);
    const std::optional<std::string> note = unkept.keep();
    ASSERT_TRUE(note.has_value());
    EXPECT_TRUE(note->starts_with("FFTW's wisdom was not kept")) << *note;
    measure(56);
    EXPECT_EQ(unkept.keep(), std::nullopt);
}

} // namespace
