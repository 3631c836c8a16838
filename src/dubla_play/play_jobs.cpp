/*
 * Runs numbered jobs on several threads and prints their messages in job order. Workers take the
 * next number from a shared counter, while the calling thread walks the jobs from 0 and waits for
 * each. One mutex guards the counter, the stop flag, the first exception and each job's result.
 */
#include "dubla_play/play_jobs.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace dubla_play {

namespace {

struct Job {
  Said said{.kept = true, .text = {}};
  bool done = false;
  bool ok = false;
};

}  // namespace

unsigned UsableCores() {
  // Counts the cores this process is allowed, which can be fewer than the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(CPU_COUNT(&set), 1));
  return std::max(std::thread::hardware_concurrency(), 1u);
}

bool RunJobs(size_t count, unsigned threads, const std::function<bool(size_t, Said&)>& run) {
  std::vector<Job> jobs(count);
  std::mutex lock;
  std::condition_variable finished;
  size_t begun = 0;
  bool stopped = false;
  std::exception_ptr failure;
  const auto work = [&] {
    for (;;) {
      size_t i = 0;
      {
        const std::lock_guard held(lock);
        if (stopped || begun == count) return;
        i = begun++;
      }
      bool ok = false;
      // Carried to the calling thread, since an exception that leaves a thread's function ends the
      // program.
      std::exception_ptr thrown;
      try {
        ok = run(i, jobs[i].said);
      } catch (...) {
        thrown = std::current_exception();
      }
      const std::lock_guard held(lock);
      if (thrown) stopped = true;
      if (thrown && !failure) failure = thrown;
      jobs[i].done = true;
      jobs[i].ok = ok;
      finished.notify_all();
    }
  };
  std::vector<std::jthread> workers;
  const size_t threadCount = std::min<size_t>(std::max(threads, 1u), count);
  for (size_t t = 0; t < threadCount; ++t) workers.emplace_back(work);
  bool allOk = true;
  // Each job's lines once those before it have theirs out; after a stop,
  // those that never began have none.
  for (size_t i = 0; i < count; ++i) {
    std::unique_lock held(lock);
    finished.wait(held, [&] { return jobs[i].done || (stopped && i >= begun); });
    // Not done means never begun, and numbers are handed out in order, so no later job has begun
    // either.
    if (!jobs[i].done) break;
    const std::string text = std::move(jobs[i].said.text);
    allOk = allOk && jobs[i].ok;
    held.unlock();
    std::fputs(text.c_str(), stderr);
  }
  // Joins the workers, so failure can then be read without the lock.
  workers.clear();
  if (failure) std::rethrow_exception(failure);
  return allOk;
}

}  // namespace dubla_play
