#include "chat_parts/chat_channel.hpp"

#include <unistd.h>

#include <atomic>

namespace vessarin::agent_panel {

namespace {

// Counts the chats this process made, for their session keys.
std::atomic<std::uint64_t> g_chat_session_counter{0};

}  // namespace

std::string next_session_key() {
  return "ses-" + std::to_string(static_cast<long long>(::getpid())) + "-" + std::to_string(g_chat_session_counter++);
}

ChatChannel ChatIds::new_chat() {
  ChatChannel chat;
  chat.channel_id = next_++;
  chat.session_key = next_session_key();
  return chat;
}

}  // namespace vessarin::agent_panel
