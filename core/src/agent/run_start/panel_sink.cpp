/*
 * Fans each event of a run out to the phone, the notifications, the chat's channel and the window.
 * make_panel_sink wraps its configuration in shared state and returns a callable that runs these
 * steps in a fixed order. The phone steps only read the event, so they must come before the
 * channel send, which moves it away. The repaint request comes last, after the event has been
 * handed to the channel.
 */
#include "agent/run_start/panel_sink.hpp"

#include "agent/run_start/run_admission.hpp"
#include "perf/perf_recorder.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::run_start {

ev::RemoteHistory remote_history_for(const std::string& root, const Conversation& messages) {
  ev::RemoteHistory out;
  out.root = root;
  for (const ChatMessage& m : messages) {
    if (const auto* user = m.as<UserMessage>()) {
      // The phone shows what the operator typed, trimmed: the prompts a run
      // writes itself stay out, also from a route whose history keeps them.
      std::string_view body = text::trim(user->text);
      if (is_internal_prompt(body)) continue;
      if (body.starts_with("Phone:")) body = text::trim(body.substr(6));
      out.items.emplace_back(remote::User{std::string(body)});
    } else if (const auto* reply = m.as<AssistantMessage>()) {
      if (reply->content && !text::is_blank(*reply->content)) {
        out.items.emplace_back(remote::Assistant{*reply->content});
      }
    }
  }
  return out;
}

void raise_run_notifications(const PhoneSide& phone, const std::string& project_label, const AgentEvent& event) {
  namespace pn = phone_notify;
  if (const auto* end = std::get_if<ev::End>(&event)) {
    if (end->stop_reason == "parked-on-bg" || end->stop_reason == "handed-off" || end->stop_reason == "idle") return;
    if (phone.notify) {
      pn::classify_phone_notification(*phone.notify, project_label + " \u2014 run finished", end->stop_reason);
    }
  } else if (const auto* error = std::get_if<ev::Error>(&event)) {
    if (phone.notify) {
      pn::send_phone_notification(*phone.notify, pn::PhoneCategory::Failure, project_label + " \u2014 run error",
                                  error->message, false);
    }
  } else if (const auto* ask = std::get_if<ev::AskUser>(&event)) {
    const std::string title = project_label + " is asking you";
    std::string body = ask->question;
    if (!ask->options.empty()) {
      body += " \u2014 ";
      for (std::size_t i = 0; i < ask->options.size(); ++i) {
        if (i > 0) body += " \u00b7 ";
        body += ask->options[i];
      }
    }
    // The question goes to the link before notify is checked, so it is put even when notifications
    // are absent. With question "Deploy?" and options "yes" and "no" the body reads "Deploy? — yes
    // · no".
    const bool asked = phone.link && phone.link->ask(title, body, ask->id, ask->options);
    if (!phone.notify) return;
    if (asked) {
      // The link has already pushed the question, so just the ntfy topic is left; the full fan-out
      // would announce it twice.
      pn::post_to_ntfy_topic(*phone.notify, title, body, false);
    } else {
      pn::send_phone_notification(*phone.notify, pn::PhoneCategory::Ask, title, body, false);
    }
  } else if (const auto* resolved = std::get_if<ev::AskResolved>(&event)) {
    if (phone.link) phone.link->withdraw(resolved->id);
  }
}

namespace {

struct SinkState {
  PanelSinkConfig cfg;

  void phone_copy(const AgentEvent& event) const {
    if (!cfg.phone.link || !cfg.phone_active || !cfg.phone_active->load()) return;
    if (cfg.foreground && !cfg.foreground->load()) return;
    if (const auto* history = std::get_if<ev::History>(&event)) {
      // Publishes the reduced history and returns, so the full History, with its system and tool
      // messages, does not reach the phone.
      cfg.phone.link->publish(AgentEvent(remote_history_for(cfg.root, history->messages)));
      return;
    }
    if (std::holds_alternative<ev::OpenWorkspace>(event) || std::holds_alternative<ev::AppControl>(event)) return;
    cfg.phone.link->publish(event);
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
      // One lock covers the check and the update, so two events cannot both claim the same
      // immediate slot; the callback runs after it is released. With interval 50 an event at 1000
      // repaints at once and sets next_ms to 1050, and one at 1020 asks for a delay of 30 without
      // moving next_ms, so later events in that interval aim at the same instant.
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
  // Held through a shared_ptr so that copies of the callable share one configuration.
  auto state = std::make_shared<SinkState>(SinkState{std::move(config)});
  return EventSink([state](AgentEvent event) {
    state->phone_copy(event);
    raise_run_notifications(state->cfg.phone, state->cfg.project_label, event);
    if (state->cfg.channel) (void)state->cfg.channel->send(std::move(event));
    perf::PerfRecorder& perf = state->cfg.perf ? *state->cfg.perf : perf::PerfRecorder::global();
    perf.record_count("stream");
    state->repaint();
  });
}

}  // namespace vessarin::agent::run_start
