// Frames of the logic pass for the cloud controller's tests: each turn takes
// the jobs' results as the window's frame does, until the test's condition
// holds.
#pragma once

#include "main/cloud_account.hpp"
#include "support/wait.hpp"

namespace vessarin::app::cloud_frames {

template <class Done>
bool frames_until(CloudController& cloud, Done done) {
  return ::vessarin::testing::wait_until([&] {
    cloud.poll_cloud_jobs();
    return done();
  });
}

// Until no job is in any slot.
inline bool settled(CloudController& cloud) {
  return frames_until(cloud, [&] { return !cloud.busy(); });
}

}  // namespace vessarin::app::cloud_frames
