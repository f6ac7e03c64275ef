// kelvane-verify's output files, written so that nothing that is not the run's own is lost.
//
// Every target is checked before any work. A regular file (or a name not yet taken) gets a
// private temporary beside it, renamed over it only when the whole run has succeeded; a run
// commits all its outputs or none, and no temporary outlives the process, whether it returns,
// exits or is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE; a file that outgrows the size limit
// fails its write rather than end the process. A symlink is followed: its target
// receives the content and the link stays. A target that exists and is not a regular file (a
// FIFO, a device, a socket) is written through, never replaced. Concurrent runs to one path
// leave one run's complete output. A target that is standard output's own file (--json
// /dev/stdout, or a file standard output goes to) gets its content on standard output after
// the summary, never renamed over it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvane::verify {

// Writes all of `content` to `descriptor`, again where a signal interrupts a write; false, with
// errno set, where it cannot.
bool write_all(int descriptor, std::string_view content);

// Claims every path of `targets` (in order), refusing, with a one-line message that names the
// path: two targets that are one file, a target that is a file `inputs` names ("-" names
// standard input), a directory, and a folder that is missing or not writable: throws a failure
// when a target cannot be claimed. Call once.
void claim_outputs(std::span<const std::string> targets, std::span<const std::string> inputs);

// Writes contents[i] for the i-th claimed target: into its temporary, or through a target that
// is not a regular file. Throws a failure with the one-line reason where one cannot be written
// (status 4 where the file size limit stopped it); the temporaries are then gone.
void write_outputs(std::span<const std::string> contents);

// Renames every temporary over its target, no ending signal between two renames, then writes
// the contents of targets that are standard output's file to standard output. Call after
// write_outputs and the summary.
void publish_outputs(std::span<const std::string> contents);

} // namespace kelvane::verify
