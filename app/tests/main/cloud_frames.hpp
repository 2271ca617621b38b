// Frames of the logic pass for the cloud controller's tests: each turn takes
// the jobs' results as the window's frame does, until the test's condition
// holds.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_account/cloud_account.hpp"
#include "support/wait.hpp"

namespace vessarin::app::cloud_frames {

// The window as the controller's tests see it: the frames asked for and
// the addresses handed to the browser (the last two on the test's thread).
class RecordingCloudWindow final : public CloudWindow {
 public:
  void repaint() override { repaints.fetch_add(1); }
  void repaint_after(std::int64_t ms) override { waits.push_back(ms); }
  void open_link(std::string_view uri) override { opened.emplace_back(uri); }

  std::atomic<int> repaints{0};
  std::vector<std::int64_t> waits;
  std::vector<std::string> opened;
};

template <class Done>
bool frames_until(CloudController& cloud, Done done) {
  return ::vessarin::testing::wait_until([&] {
    cloud.poll_cloud_jobs();
    return done();
  });
}

// Until no job is in any slot (the account's, the devices' and the relay
// ticket's).
inline bool settled(CloudController& cloud) {
  return frames_until(cloud, [&] { return !cloud.busy() && !cloud.devices_busy() && !cloud.relay_ticket_busy(); });
}

}  // namespace vessarin::app::cloud_frames
