// The model picker's choice files written by jobs on the blocking pool, as
// the window writes them, for the life of a test fixture: a frame that saves
// a choice only hands its content over. `flush` waits for what was handed
// over (before a test reads a choice file back); the end waits for it too and
// writes at once again.
#pragma once

#include <functional>
#include <utility>

#include "settings/user_files.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::testing {

class ChoiceWritesInJobs {
 public:
  ChoiceWritesInJobs() {
    settings::ChoiceFileWriter::for_process().write_in_jobs(
        [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
  }
  ~ChoiceWritesInJobs() { settings::ChoiceFileWriter::for_process().write_at_once(); }
  ChoiceWritesInJobs(const ChoiceWritesInJobs&) = delete;
  ChoiceWritesInJobs& operator=(const ChoiceWritesInJobs&) = delete;

  static void flush() { settings::ChoiceFileWriter::for_process().flush(); }
};

}  // namespace vessarin::app::testing
