// Several renders at a time: --jobs.
//
//   bool ok = dubla_play::RunJobs(inputs.size(), threads, [&](size_t i, Said& said) { return Render(..., said); });
#pragma once

#include <cstddef>
#include <functional>

#include "dubla_play/play_run.h"

namespace dubla_play {

// The threads a run may use by default: the cores this process may run on.
unsigned UsableCores();

// Runs job 0 to count - 1 on at most `threads` threads, each as `run(i, said)`
// with a kept `said`, and writes what each said to standard error in the
// jobs' order, each as soon as those before it have finished. True when every
// job returned true. Once one throws RunInterrupted the jobs not begun are
// left out; after every begun one has ended, the first exception is thrown
// again.
bool RunJobs(size_t count, unsigned threads, const std::function<bool(size_t, Said&)>& run);

}  // namespace dubla_play
