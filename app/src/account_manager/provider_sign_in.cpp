#include "account_manager/provider_sign_in.hpp"

#include <system_error>
#include <utility>

#include "agent/model/events.hpp"
#include "agent/run_start/model_offer.hpp"
#include "account_manager/account_host.hpp"
#include "account_manager/model_lists.hpp"
#include "account_manager/model_picker.hpp"
#include "chat_parts/run_services.hpp"
#include "credentials/codex_session.hpp"
#include "credentials/codex_sign_in.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/xai_sign_in.hpp"
#include "git/base/github_cli.hpp"
#include "settings/user_files.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

// Ends the job's count with the probes however the job leaves.
struct SignInJobEnd {
  ProbeJobs& probes;
  ~SignInJobEnd() { probes.end(); }
};

BlockingPool& sign_in_pool(const PanelRunServices& svc) {
  return svc.start.pool != nullptr ? *svc.start.pool : BlockingPool::global();
}

// Posts `job` counted with the probes, handing it their stop; a post that
// throws leaves the count as it was.
template <typename F>
void post_sign_in_job(const PanelRunServices& svc, F job) {
  const std::shared_ptr<ProbeJobs> probes = svc.probes;
  probes->begin();
  try {
    sign_in_pool(svc).post([probes, job = std::move(job)]() mutable {
      SignInJobEnd ended{*probes};
      job(probes->stop());
    });
  } catch (...) {
    probes->end();
    throw;
  }
}

// `read` set: the credential files are read once the sign-in is done, so the
// drain that takes the result shows who is signed in now.
void send_sign_in_result(const ChannelPtr<SignInResult>& out, ui::Context& ctx, Result<std::string> outcome,
                         const ModelConnectionRead* read = nullptr) {
  SignInResult r;
  r.ok = static_cast<bool>(outcome);
  r.text = outcome ? std::move(*outcome) : outcome.error().message;
  if (read != nullptr) r.connection = (*read)();
  if (out->send(std::move(r))) ctx.request_repaint("sign_in");
}

// Marks a browser sign-in as running, or says one already does. True: start it.
bool claim_browser_sign_in(AccountHost& host, std::uint8_t provider, std::string_view busy, std::string_view opening,
                           ui::Context& ctx) {
  if (host.model_lists().sign_in_in_progress) {
    host.model_lists().sign_in_status = std::string(busy);
    ctx.request_repaint("sign_in");
    return false;
  }
  host.model_lists().sign_in_in_progress = true;
  host.model_lists().sign_in_provider = provider;
  host.model_lists().sign_in_status = std::string(opening);
  return true;
}

// A sign-in the window cannot run (no engine services) ends at once through
// the same channel, so the drain clears the running state as usual.
void fail_sign_in_now(AccountHost& host, ui::Context& ctx, std::string text) {
  send_sign_in_result(host.services().jobs.sign_in, ctx, Error(ErrorKind::Other, std::move(text)));
}

void start_grok_sign_in(AccountHost& host, ui::Context& ctx) {
  if (!claim_browser_sign_in(host, 0, kGrokSignInBusy, kGrokOpeningBrowser, ctx)) return;
  const std::shared_ptr<PanelRunServices> svc = host.services().run_services;
  if (!svc || svc->start.grok == nullptr || !svc->open_browser) {
    fail_sign_in_now(host, ctx, "Grok sign-in is not available in this window.");
    return;
  }
  // The issuer is read from the settings file by the job, at each sign-in.
  credentials::XaiSignInContext context;
  context.clock = svc->clock;
  post_sign_in_job(*svc, [sessions = svc->start.grok, open = svc->open_browser, context = std::move(context),
                          dir = svc->xai_oauth_config_dir, port = svc->grok_callback_port,
                          out = host.services().jobs.sign_in, read = model_connection_read(host.services()),
                          ctx](const CancelFlag& stop) mutable {
    context.oauth = credentials::xai_oauth_config_from_settings(dir);
    credentials::XaiBrowserSignInOptions options;
    options.callback_port = port;
    options.cancel = &stop;
    send_sign_in_result(out, ctx, credentials::xai_browser_sign_in(*sessions, open, context, options), &read);
  });
}

void start_chatgpt_sign_in(AccountHost& host, ui::Context& ctx) {
  if (!claim_browser_sign_in(host, 1, kChatGptSignInBusy, kChatGptOpeningBrowser, ctx)) return;
  const std::shared_ptr<PanelRunServices> svc = host.services().run_services;
  if (!svc || svc->start.codex == nullptr || !svc->open_browser) {
    fail_sign_in_now(host, ctx, "ChatGPT sign-in is not available in this window.");
    return;
  }
  post_sign_in_job(*svc, [sessions = svc->start.codex, open = svc->open_browser, out = host.services().jobs.sign_in,
                          read = model_connection_read(host.services()), ctx](const CancelFlag& stop) mutable {
    send_sign_in_result(out, ctx, credentials::codex_browser_sign_in(*sessions, open, &stop), &read);
  });
}

void remove_session_files(const std::vector<std::filesystem::path>& files) {
  for (const std::filesystem::path& file : files) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
}

void sign_out_of_grok(AccountHost& host, ui::Context& ctx) {
  const std::shared_ptr<PanelRunServices> svc = host.services().run_services;
  // 1.-2. The stored session is forgotten by a job: the session to revoke
  // taken, the stored record under both service names and every plain file
  // removed, and only then the process-wide cache emptied, so a read between
  // the two cannot bring the session back from the store. The job answers
  // with the credential files as it left them.
  if (svc && svc->start.grok != nullptr) {
    post_sign_in_job(*svc, [sessions = svc->start.grok, secrets = svc->secrets, dir = svc->xai_oauth_config_dir,
                            read = model_connection_read(host.services()), out = host.services().jobs.model_connection_changed,
                            ctx](const CancelFlag&) mutable {
      std::optional<credentials::GrokSession> revoked = sessions->current_grok_session();
      if (secrets != nullptr) secrets->delete_secret(credentials::kGrokSessionKey);
      remove_session_files(sessions->grok_session_file_candidates());
      {
        credentials::GrokSessions::CacheAccess cache = sessions->lock_grok_session_cache();
        cache.slot.reset();
      }
      if (out->send(read())) ctx.request_repaint("sign_out");
      // 7. Revocation is best effort and nobody waits for its answer.
      if (!revoked) return;
      (void)credentials::revoke_grok_session(*revoked, credentials::xai_oauth_config_from_settings(dir));
      ctx.request_repaint("sign_out");
    });
  }
  // 3.-4.
  host.services().account_models = agent::run_start::builtin_grok_offer();
  host.model_lists().xai_models_loading = false;
  host.model_lists().xai_models_loaded = false;
  host.model_lists().model_status.reset();
  host.model_lists().sign_in_status = "Signed out.";
  // 5.-6.
  publish_grok_auth_status(host.services(), false);
  ctx.request_repaint("sign_out");
}

void sign_out_of_chatgpt(AccountHost& host, ui::Context& ctx) {
  const std::shared_ptr<PanelRunServices> svc = host.services().run_services;
  // The stored session and its plain files go in a job, which answers with
  // the credential files as it left them.
  if (svc && svc->start.codex != nullptr) {
    post_sign_in_job(*svc, [sessions = svc->start.codex, secrets = svc->secrets,
                            read = model_connection_read(host.services()), out = host.services().jobs.model_connection_changed,
                            ctx](const CancelFlag&) mutable {
      if (secrets != nullptr) secrets->delete_secret(credentials::kCodexSessionKey);
      remove_session_files(sessions->codex_session_file_candidates());
      if (out->send(read())) ctx.request_repaint("sign_out");
    });
  }
  host.services().codex_models = agent::run_start::builtin_codex_offer();
  host.model_lists().sign_in_status = "Signed out of ChatGPT.";
  if (host.services().provider_family != settings::ActiveProvider::Codex || host.services().selected_account) return;
  std::optional<settings::ActiveProvider> next;
  if (grok_session_stored(host.services())) {
    next = settings::ActiveProvider::Grok;
  } else if (host.services().github.github_login) {
    next = settings::ActiveProvider::Copilot;
  }
  if (!next) return;
  host.services().provider_family = *next;
  save_active_provider(ChoiceFiles{settings::UserFolders::for_user()}, *next);
}

void start_github_sign_in(AccountHost& host) {
  host.commands().push(app::cmd::RunInTerminal{std::string(kGitHubLoginCommand)});
  host.model_lists().sign_in_status = std::string(kGitHubSignInStatus);
  host.services().github.github_recheck_pending = true;
  host.services().github.github_checked = false;
  host.services().github.github_checked_at.reset();
}

void start_github_sign_out(AccountHost& host, ui::Context& ctx) {
  const std::shared_ptr<PanelRunServices> svc = host.services().run_services;
  auto run_logout = [out = host.services().jobs.github_sign_out, ctx](const CancelFlag& stop) mutable {
    git::CommandBounds bounds;
    bounds.stop = stop;
    auto ran = git::run_gh_command(std::nullopt, {"auth", "logout", "--hostname", "github.com"}, bounds);
    GithubSignOutResult r;
    if (!ran) {
      r.text = github_sign_out_text(false, ran.error().message, std::nullopt, {});
    } else {
      // A run ended at its limit or by the stop did not sign out.
      const int code = ran->exited_zero() ? 0 : (ran->exit_code && *ran->exit_code != 0 ? *ran->exit_code : -1);
      r.text = github_sign_out_text(true, {}, code, ran->stderr_text);
    }
    if (out->send(std::move(r))) ctx.request_repaint("github_sign_out");
  };
  if (svc) {
    post_sign_in_job(*svc, std::move(run_logout));
  } else {
    BlockingPool::global().post([job = std::move(run_logout)]() mutable {
      const CancelFlag never;
      job(never);
    });
  }
}

}  // namespace

std::string github_sign_out_text(bool started, std::string_view start_error, std::optional<int> exit_code,
                                 std::string_view stderr_text) {
  if (!started) return "gh logout: " + std::string(start_error);
  if (exit_code.value_or(-1) != 0) return "gh logout: " + std::string(text::trim(text::lossy_utf8(stderr_text)));
  return "Signed out of GitHub.";
}

bool drain_github_sign_out(PanelServices& panel, ModelListState& lists) {
  bool took = false;
  while (std::optional<GithubSignOutResult> r = panel.jobs.github_sign_out->try_recv()) {
    took = true;
    lists.sign_in_status = std::move(r->text);
    panel.github.github_checked = false;
  }
  return took;
}

PhoneSignInOutcome take_phone_sign_in_request(AccountHost& host, std::string_view provider,
                                              std::shared_ptr<credentials::PhoneHubServices> hub, ui::Context& ctx) {
  if (provider != kGrokPhoneProvider) return PhoneSignInOutcome::Ignored;
  // Whichever provider's sign-in runs, a second one would race it for the
  // status line and the result channel.
  if (host.model_lists().sign_in_in_progress) return PhoneSignInOutcome::Busy;
  host.model_lists().sign_in_in_progress = true;
  host.model_lists().sign_in_provider = 0;
  host.model_lists().sign_in_status = std::string(kGrokPhoneWaiting);
  ctx.request_repaint("phone sign-in");
  const std::shared_ptr<PanelRunServices> svc = host.services().run_services;
  if (!svc || svc->start.grok == nullptr || !hub) {
    fail_sign_in_now(host, ctx, "Grok sign-in is not available in this window.");
    return PhoneSignInOutcome::Started;
  }
  credentials::XaiSignInContext context;
  context.clock = svc->clock;
  post_sign_in_job(*svc, [sessions = svc->start.grok, hub = std::move(hub), context = std::move(context),
                          dir = svc->xai_oauth_config_dir, out = host.services().jobs.sign_in,
                          read = model_connection_read(host.services()), ctx](const CancelFlag&) mutable {
    context.oauth = credentials::xai_oauth_config_from_settings(dir);
    send_sign_in_result(out, ctx, credentials::xai_device_sign_in(*sessions, *hub, context), &read);
  });
  return PhoneSignInOutcome::Started;
}

void publish_grok_auth_status(PanelServices& panel, bool connected) {
  if (!panel.run_services || !panel.run_services->phone.link) return;
  panel.run_services->phone.link->publish(agent::ev::ProviderAuthStatus{std::string(kGrokPhoneProvider), connected});
}

bool grok_session_stored(PanelServices& panel) {
  return panel.run_services && panel.run_services->start.grok != nullptr && model_connection_facts(panel).grok_signed_in;
}

void handle_provider_sign_in(AccountHost& host, std::uint8_t action, ui::Context& ctx) {
  host.services().github.connection_cache.reset();
  switch (static_cast<ProviderSignInAction>(action)) {
    case ProviderSignInAction::GrokSignIn:
      start_grok_sign_in(host, ctx);
      break;
    case ProviderSignInAction::GrokSignOut:
      sign_out_of_grok(host, ctx);
      break;
    case ProviderSignInAction::ChatGptSignIn:
      start_chatgpt_sign_in(host, ctx);
      break;
    case ProviderSignInAction::ChatGptSignOut:
      sign_out_of_chatgpt(host, ctx);
      break;
    case ProviderSignInAction::GitHubSignIn:
      start_github_sign_in(host);
      break;
    case ProviderSignInAction::GitHubSignOut:
      start_github_sign_out(host, ctx);
      break;
    case ProviderSignInAction::None:
    default:
      break;
  }
  // A sign-in's or sign-out's job answers with the credential files as it
  // left them; the GitHub ones are asked again here.
}

}  // namespace vessarin::agent_panel
