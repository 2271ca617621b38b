#include "agent/run_start/panel_sink.hpp"

#include "perf/perf_recorder.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::run_start {

PhoneCategory classify_phone_title(std::string_view title) {
  const std::string lower = text::to_lower_ascii(title);
  if (lower.find("error") != std::string::npos) return PhoneCategory::Failure;
  if (lower.find("needs you") != std::string::npos) return PhoneCategory::Attention;
  return PhoneCategory::Completion;
}

ev::RemoteHistory remote_history_for(const std::string& root, const Conversation& messages) {
  ev::RemoteHistory out;
  out.root = root;
  for (const ChatMessage& m : messages) {
    if (const auto* user = m.as<UserMessage>()) {
      std::string_view body = text::trim_start(user->text);
      if (body.starts_with("Phone:")) {
        out.items.emplace_back(remote::User{std::string(text::trim_start(body.substr(6)))});
      } else {
        out.items.emplace_back(remote::User{user->text});
      }
    } else if (const auto* reply = m.as<AssistantMessage>()) {
      if (reply->content && !text::is_blank(*reply->content)) {
        out.items.emplace_back(remote::Assistant{*reply->content});
      }
    }
  }
  return out;
}

namespace {

struct SinkState {
  PanelSinkConfig cfg;

  void send_notification(PhoneCategory category, const std::string& title, const std::string& body) const {
    cfg.phone->notify(category, title, body, false);
    cfg.phone->post_ntfy(title, body);
  }

  void phone_copy(const AgentEvent& event) const {
    if (!cfg.phone || !cfg.phone_active || !cfg.phone_active->load()) return;
    if (const auto* history = std::get_if<ev::History>(&event)) {
      cfg.phone->publish(AgentEvent(remote_history_for(cfg.root, history->messages)));
      return;
    }
    if (std::holds_alternative<ev::OpenWorkspace>(event) || std::holds_alternative<ev::AppControl>(event)) return;
    cfg.phone->publish(event);
  }

  void notifications(const AgentEvent& event) const {
    if (!cfg.phone) return;
    if (const auto* end = std::get_if<ev::End>(&event)) {
      if (end->stop_reason == "parked-on-bg" || end->stop_reason == "handed-off" || end->stop_reason == "idle") return;
      const std::string title = cfg.project_label + " \u2014 run finished";
      send_notification(classify_phone_title(title), title, end->stop_reason);
    } else if (const auto* error = std::get_if<ev::Error>(&event)) {
      send_notification(PhoneCategory::Failure, cfg.project_label + " \u2014 run error", error->message);
    } else if (const auto* ask = std::get_if<ev::AskUser>(&event)) {
      const std::string title = cfg.project_label + " is asking you";
      std::string body = ask->question;
      if (!ask->options.empty()) {
        body += " \u2014 ";
        for (std::size_t i = 0; i < ask->options.size(); ++i) {
          if (i > 0) body += " \u00b7 ";
          body += ask->options[i];
        }
      }
      if (!cfg.phone->ask(title, body, ask->id, ask->options)) {
        cfg.phone->notify(PhoneCategory::Ask, title, body, false);
      }
      cfg.phone->post_ntfy(title, body);
    } else if (const auto* resolved = std::get_if<ev::AskResolved>(&event)) {
      cfg.phone->withdraw(resolved->id);
    }
  }

  void repaint() const {
    if (!cfg.request_repaint) return;
    if (!cfg.throttle) {
      cfg.request_repaint(0);
      return;
    }
    std::uint64_t interval = cfg.interval_ms ? cfg.interval_ms->load() : 50;
    if (interval == 0) interval = 1;
    const Clock& clock = cfg.clock ? *cfg.clock : system_clock();
    const std::int64_t now = clock.monotonic_ms();
    std::int64_t delay = 0;
    {
      std::lock_guard lock(cfg.throttle->mu);
      if (now >= cfg.throttle->next_ms) {
        cfg.throttle->next_ms = now + static_cast<std::int64_t>(interval);
      } else {
        delay = cfg.throttle->next_ms - now;
      }
    }
    cfg.request_repaint(delay);
  }
};

}  // namespace

EventSink make_panel_sink(PanelSinkConfig config) {
  auto state = std::make_shared<SinkState>(SinkState{std::move(config)});
  return EventSink([state](AgentEvent event) {
    state->phone_copy(event);
    state->notifications(event);
    if (state->cfg.channel) (void)state->cfg.channel->send(std::move(event));
    perf::PerfRecorder& perf = state->cfg.perf ? *state->cfg.perf : perf::PerfRecorder::global();
    perf.record_count("stream");
    state->repaint();
  });
}

}  // namespace vessarin::agent::run_start
