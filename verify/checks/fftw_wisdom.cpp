#include "fftw_wisdom.hpp"

#include "failure.hpp"
#include "output_files.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fftw3.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kelvane::verify {
namespace {

namespace fs = std::filesystem;

// Larger than any planner's wisdom: such a file is refused rather than read whole.
constexpr std::uintmax_t largest_wisdom_bytes = std::uintmax_t{64} << 20;

std::string taken(char* text) {
    std::string copy = text != nullptr ? text : "";
    std::free(text);
    return copy;
}

// This process's wisdom in the precisions the baseline plans in.
std::string exported_wisdom() {
    return taken(fftwf_export_wisdom_to_string()) + taken(fftw_export_wisdom_to_string());
}

std::string refusal(const std::string& path, const std::string& reason) {
    return "FFTW's wisdom " + path + ": " + reason +
           " (--fftw-wisdom FILE names another file, --fftw-wisdom none plans without one)";
}

// The file's wisdom blocks; none where there is no file yet.
std::optional<std::vector<std::string>> read_blocks(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return std::nullopt;
    if (error) throw failure(exit_usage_or_input, refusal(path, error.message()));
    if (!fs::is_regular_file(status))
        throw failure(exit_usage_or_input, refusal(path, "not a regular file"));
    if (fs::file_size(path, error) > largest_wisdom_bytes || error)
        throw failure(exit_usage_or_input, refusal(path, "not FFTW wisdom; it is left as it is"));
    std::ifstream in(path, std::ios::binary);
    if (!in) throw failure(exit_usage_or_input, refusal(path, std::strerror(errno)));
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw failure(exit_usage_or_input, refusal(path, "cannot be read"));
    std::optional<std::vector<std::string>> blocks = wisdom_blocks(text);
    if (!blocks)
        throw failure(exit_usage_or_input, refusal(path, "not FFTW wisdom; it is left as it is"));
    return blocks;
}

// Takes each block into FFTW's planner; returns those neither precision took.
std::vector<std::string> take_in(const std::vector<std::string>& blocks) {
    std::vector<std::string> others;
    for (const std::string& block : blocks)
        if (fftwf_import_wisdom_from_string(block.c_str()) == 0 &&
            fftw_import_wisdom_from_string(block.c_str()) == 0)
            others.push_back(block);
    return others;
}

// Puts `content` at `path` whole: a temporary beside the file, renamed over it. A symbolic link
// keeps pointing at the file it names.
void replace_file(const std::string& path, const std::string& content) {
    std::error_code error;
    const fs::path target = fs::weakly_canonical(fs::absolute(path), error);
    if (error) throw failure(exit_usage_or_input, error.message());
    fs::create_directories(target.parent_path(), error);
    if (error)
        throw failure(exit_usage_or_input,
                      "cannot make " + target.parent_path().string() + ": " + error.message());
    std::string temporary = target.string() + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        throw failure(exit_usage_or_input, "cannot write in " + target.parent_path().string() +
                                               ": " + std::strerror(errno));
    const int write_error = write_all(descriptor, content) ? 0 : errno;
    if (close(descriptor) != 0 || write_error != 0 ||
        std::rename(temporary.c_str(), target.c_str()) != 0) {
        const std::string reason = std::strerror(write_error != 0 ? write_error : errno);
        unlink(temporary.c_str());
        throw failure(exit_usage_or_input, "cannot write " + target.string() + ": " + reason);
    }
}

} // namespace

std::optional<std::string> default_wisdom_path() {
    for (const auto& [variable, under] : {std::pair{"XDG_CACHE_HOME", ""}, {"HOME", "/.cache"}}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] == '/')
            return std::string(value) + under + "/kelvane/fftw-wisdom";
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> wisdom_blocks(std::string_view text) {
    std::vector<std::string> blocks;
    std::size_t depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (depth == 0) {
            if (c == '(') {
                if (!text.substr(i).starts_with("(fftw")) return std::nullopt;
                start = i;
                depth = 1;
            } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return std::nullopt;
            }
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            blocks.emplace_back(text.substr(start, i + 1 - start));
        }
    }
    if (depth != 0) return std::nullopt;
    return blocks;
}

kept_wisdom::kept_wisdom(std::string path) : path_(std::move(path)) {
    // Wisdom names the planner's set of algorithms, which the threads' add to: they come before
    // any other call, so that every run's planner is the same and takes every run's wisdom.
    fftwf_init_threads();
    fftw_init_threads();
    if (const auto blocks = read_blocks(path_)) others_ = take_in(*blocks);
    kept_ = exported_wisdom();
}

std::optional<std::string> kept_wisdom::keep() {
    if (exported_wisdom() == kept_) return std::nullopt;
    try {
        // Another run may have kept its wisdom here since: it is merged, not overwritten.
        if (const auto blocks = read_blocks(path_)) others_ = take_in(*blocks);
        kept_ = exported_wisdom();
        std::string content = kept_;
        for (const std::string& block : others_)
            content += block + "\n";
        replace_file(path_, content);
    } catch (const failure& unkept) {
        if (noted_) return std::nullopt;
        noted_ = true;
        return std::string("FFTW's wisdom was not kept, so the next run plans anew: ") +
               unkept.what();
    }
    return std::nullopt;
}

} // namespace kelvane::verify
