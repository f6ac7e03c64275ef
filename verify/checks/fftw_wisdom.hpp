// FFTW's wisdom kept between runs, so that a shape is measured once, not on every run.
//
// One file holds FFTW's wisdom in single and double precision, in FFTW's own text: one
// parenthesised block a precision. It is read into FFTW's planner before the first plan. After
// each case, where FFTW has learnt something since, the file's wisdom (another run's, perhaps)
// is merged with this process's and the file replaced whole, through a temporary renamed over
// it, so that a run that stops keeps what it measured and two runs at once lose nothing. A
// block neither precision takes (another FFTW's, long double's) is kept as it is. A file that
// is not FFTW wisdom is refused before any case and never written; wisdom that cannot be kept
// costs the next run its planning time, and is said once, as a note.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::verify {

// $XDG_CACHE_HOME/kelvane/fftw-wisdom, else $HOME/.cache/kelvane/fftw-wisdom; none where
// neither variable holds an absolute path.
std::optional<std::string> default_wisdom_path();

// The parenthesised blocks of `text`, each whole and opening with "(fftw"; none where anything
// else stands outside them or a block is left open. Blank text has no block.
std::optional<std::vector<std::string>> wisdom_blocks(std::string_view text);

class kept_wisdom {
  public:
    // Reads the file at `path` into FFTW's planner where it exists. Throws a failure where it
    // cannot be read or is not FFTW wisdom. Precondition: no FFTW call has been made yet.
    explicit kept_wisdom(std::string path);

    // Writes FFTW's wisdom back where it has grown since it was read or last kept. Returns a
    // note the first time it cannot.
    std::optional<std::string> keep();

  private:
    std::string path_;
    std::string kept_;                // this process's wisdom as last read or written
    std::vector<std::string> others_; // blocks neither precision took, kept as they are
    bool noted_ = false;
};

} // namespace kelvane::verify
