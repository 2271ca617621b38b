// Where an engine publishes its remote query embeddings (recall's, with their
// query cache and backoff) to the services it is handed already built, so
// one exchange state serves them all: one backoff after a failure, one
// notice. A user holds the embeddings published while it uses them; the
// engine takes them back before it lets them go.
#pragma once

#include <mutex>
#include <shared_mutex>

#include "brain/embed/remote.hpp"

namespace vessarin::brain::embed {

class RemoteEmbeddingsLink {
 public:
  // Null takes them back (waits for the users of the published ones).
  void publish(RemoteEmbeddings* remote) {
    std::unique_lock lock(mu_);
    remote_ = remote;
  }

  // `use(RemoteEmbeddings*)`, with null when none are published.
  template <typename Use>
  decltype(auto) use(Use&& fn) const {
    std::shared_lock lock(mu_);
    return fn(remote_);
  }

 private:
  mutable std::shared_mutex mu_;
  RemoteEmbeddings* remote_ = nullptr;
};

}  // namespace vessarin::brain::embed
