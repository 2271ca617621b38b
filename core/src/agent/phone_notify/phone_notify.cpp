#include "agent/phone_notify/phone_notify.hpp"

#include <atomic>
#include <list>
#include <system_error>
#include <thread>
#include <utility>

#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::phone_notify {

namespace {

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

// The background posts: each thread marks itself done as its last step, so
// the next post can join it without waiting.
struct PhoneNotifyHolders::Posts {
  struct Post {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex mu;
  std::list<Post> running;
};

PhoneNotifyHolders::PhoneNotifyHolders() : PhoneNotifyHolders(Setup{}) {}

PhoneNotifyHolders::PhoneNotifyHolders(Setup setup)
    : push_(std::move(setup.push)),
      base_url_(without_trailing_slashes(std::move(setup.ntfy_base_url))),
      clock_(setup.clock),
      posts_(std::make_unique<Posts>()) {}

PhoneNotifyHolders::~PhoneNotifyHolders() {
  std::list<Posts::Post> running;
  {
    std::lock_guard lock(posts_->mu);
    running.swap(posts_->running);
  }
  // Each jthread joins as the list goes.
}

void PhoneNotifyHolders::set_ntfy_topic(std::optional<std::string> topic) {
  std::lock_guard lock(mu_);
  topic_ = std::move(topic);
}

void set_shared_message(PhoneNotifyHolders& slot, std::optional<std::string> text) {
  if (text && text::is_blank(*text)) text.reset();
  slot.set_ntfy_topic(std::move(text));
}

std::optional<std::string> PhoneNotifyHolders::ntfy_topic() const {
  std::lock_guard lock(mu_);
  return topic_;
}

const Clock& PhoneNotifyHolders::clock() const { return clock_ != nullptr ? *clock_ : system_clock(); }

void PhoneNotifyHolders::run_in_background(std::function<void()> post) {
  std::lock_guard lock(posts_->mu);
  for (auto it = posts_->running.begin(); it != posts_->running.end();) {
    it = it->done->load() ? posts_->running.erase(it) : std::next(it);
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::jthread thread([post = std::move(post), done] {
      post();
      done->store(true);
    });
    posts_->running.push_back(Posts::Post{std::move(done), std::move(thread)});
  } catch (const std::system_error&) {
    // No thread to be had: the notification is dropped rather than making
    // the sender wait for it.
  }
}

PhoneCategory phone_category_of_title(std::string_view title) {
  const std::string lower = text::to_lower_ascii(title);
  if (lower.find("error") != std::string::npos) return PhoneCategory::Failure;
  if (lower.find("needs you") != std::string::npos) return PhoneCategory::Attention;
  return PhoneCategory::Completion;
}

void send_phone_notification(PhoneNotifyHolders& holders, PhoneCategory category, const std::string& title,
                             const std::string& body, bool wait) {
  // The push is fixed at construction, so it is called without the holder's
  // lock and a slow phone holds up no other sender.
  if (const PhonePush* push = holders.push()) push->push(category, title, body, wait);
  post_to_ntfy_topic(holders, title, body, wait);
}

void classify_phone_notification(PhoneNotifyHolders& holders, const std::string& title, const std::string& body) {
  send_phone_notification(holders, phone_category_of_title(title), title, body, false);
}

void post_to_ntfy_topic(PhoneNotifyHolders& holders, const std::string& title, const std::string& body, bool wait) {
  std::optional<std::string> address = ntfy_topic_url(holders);
  if (!address) return;
  const Clock* clock = &holders.clock();
  if (wait) {
    post_ntfy_message(*address, title, body, clock);
    return;
  }
  holders.run_in_background([address = std::move(*address), title, body, clock] {
    post_ntfy_message(address, title, body, clock);
  });
}

}  // namespace vessarin::agent::phone_notify
