// The folder dubla-record writes into. A folder holding an earlier
// recording is never mixed with a new one: without `replace` it is refused;
// with it, the earlier recording's files (and only those) are removed first.
#pragma once

#include <filesystem>
#include <string>

namespace record {

// Creates `dir` (and `dir`/frames when `frames`) ready for a new recording.
// False, with a one-line reason, when it cannot; never when that would
// remove `input` (the data file; empty: none) or a file of another kind.
bool PrepareRecordingFolder(const std::filesystem::path& dir, bool frames, bool replace, const std::string& input,
                            std::string& error);

}  // namespace record
