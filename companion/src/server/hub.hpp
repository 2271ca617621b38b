// The phone hub: where a paired phone's frames wait, in the order they came,
// until the window takes them on its next frame (one typed channel of
// `ClientFrame`, read by the window's phone link, app/src/phone_link), with
// the handles of the shown chat's run that a phone's Answer, Steer and Cancel
// reach at once, the open project's name and the change callback that asks
// the window to look again.
//
// Three parties meet here without calling each other: the phone server's
// thread writes (`dispatch_client_frame`, `notify_change`), the window's
// thread takes and sets, and the runs read their own handles. One mutex
// guards the record; a run handle's own lock is taken only inside it (hub
// first), the channel's lock only inside it too, and the change callback is
// called after it is released, so a callback may use the hub. Every
// operation leaves the record as it was when it throws. Nothing here bounds
// the queue or a text: the window takes the whole queue every frame.
//
// Beside it, the current-workspace slot (the open project's folder, read by
// the phone server's routes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/model/shared_cells.hpp"
#include "remote/client_frame.hpp"
#include "util/cancel.hpp"
#include "util/channel.hpp"

namespace vessarin::remote::mod {

// The frames waiting for the window, oldest first.
using PhoneFrames = Channel<ClientFrame>;

// A run's answer slot and steering queue (the run's agent::OperatorChannel
// and agent::SteeringQueue; the same types, without the run context's
// header).
using AnswerSlot = agent::SharedSlot<std::string>;
using SteeringTexts = agent::SharedQueue<std::string>;

// The questions of the shown run that a phone may answer, by ask id.
using PhoneAsks = std::map<std::string, std::shared_ptr<AnswerSlot>>;

class PhoneHub {
 public:
  using ChangeCallback = std::function<void()>;

  // The queue the window takes the frames from (the window's thread only
  // takes; the hub alone sends).
  std::shared_ptr<PhoneFrames> frames() const { return frames_; }
  // Whether a phone prompt waits in the queue: looked at under the lock,
  // nothing taken (the window's mirror asks before it tells a phone the
  // chat is idle).
  bool prompts_waiting() const;

  // The open project's name (every Hello carries it); absent: none open.
  void set_project(std::optional<std::string> name);
  std::optional<std::string> project() const;

  // Replaces the whole map.
  void set_asks(PhoneAsks asks);
  // The shown run's stop flag, steering queue and answer slot, set and
  // cleared together. A phone's answer goes only to an id in the asks: the
  // answer slot is the run's one operator channel, so an answer to an
  // earlier or a hidden chat's question would answer whatever the run asks
  // next. The slot is kept with the other two and routes nothing.
  void set_run_controls(CancelFlag cancel, std::shared_ptr<SteeringTexts> steer,
                        std::shared_ptr<AnswerSlot> answer);
  void clear_run_controls();
  bool has_run_controls() const;

  // Installed by the application; empty: none.
  void set_change_callback(ChangeCallback callback);
  // Calls the change callback, after the lock (a phone's Hello, a relay's
  // change of state).
  void notify_change();

 private:
  friend bool dispatch_client_frame(PhoneHub& hub, ClientFrame frame);
  struct Apply;

  mutable std::mutex mu_;
  std::shared_ptr<PhoneFrames> frames_ = std::make_shared<PhoneFrames>();
  std::optional<std::string> project_;
  PhoneAsks asks_;
  std::optional<CancelFlag> cancel_;
  std::shared_ptr<SteeringTexts> steer_;
  std::shared_ptr<AnswerSlot> answer_;
  std::shared_ptr<const ChangeCallback> change_callback_;
};

// Puts one decoded phone frame where the window or the run takes it (never
// doing the work it asks for and never answering the phone), then calls the
// change callback after the lock, also for a frame that changed nothing.
// Answer writes the asked question's slot, Steer appends to the run's
// steering queue and Cancel stops the run, at once; without a run (or for an
// id not asked) those frames are dropped. Every other frame joins the queue
// behind the ones before it, with its ids, paths and names trimmed; one
// left with nothing to act on (an empty id, message, queued prompt or
// draft, a secret without a name or value, a server without a name, a
// sign-in for another provider than "grok") is dropped. Returns whether the
// frame was taken: false only for an Answer, Steer or Cancel that reached no
// run (an answer from a notification tells its sender so). An exception from
// the callback reaches the caller with the frame already recorded.
bool dispatch_client_frame(PhoneHub& hub, ClientFrame frame);

// The folder of the project the desktop has open, for the phone server's
// routes. Only the application writes it.
class CurrentWorkspaceSlot {
 public:
  std::optional<std::filesystem::path> current_workspace() const;
  void set_current_workspace(std::optional<std::filesystem::path> folder);

 private:
  mutable std::mutex mu_;
  std::optional<std::filesystem::path> folder_;
};

}  // namespace vessarin::remote::mod
