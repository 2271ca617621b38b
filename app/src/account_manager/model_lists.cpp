/*
 * Fetches the model lists of the Grok and Copilot subscriptions off the UI thread. Each refresh
 * function marks its list as loading, copies what the job needs out of the run services and posts
 * the job to a blocking pool, counted with the probes. The job turns failures into text in its
 * result, sends that result down the panel's channel and asks for a repaint if the send succeeded.
 * A loading flag set here is cleared here only when posting throws; otherwise it stays set for
 * whoever takes the result.
 */
#include "account_manager/model_lists.hpp"

#include <system_error>
#include <utility>
#include <variant>

#include "agent/copilot/copilot_client.hpp"
#include "agent/copilot/copilot_route.hpp"
#include "agent/providers/account_models.hpp"
#include "agent/providers/model_rules.hpp"
#include "account_manager/picker_state.hpp"
#include "account_manager/provider_sign_in.hpp"
#include "chat_parts/run_services.hpp"
#include "credentials/grok_session.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

using agent::copilot::CopilotClient;

// Ends the job's count with the probes however the job leaves, so that the
// panel's shutdown waits for it and never for a job that already ended.
struct ModelListJobEnd {
  ProbeJobs& probes;
  ~ModelListJobEnd() { probes.end(); }
};

// The run services may name their own pool. Without services, or with services that carry no pool,
// the process-wide pool runs the job.
BlockingPool& model_list_pool(const PanelRunServices* svc) {
  return svc != nullptr && svc->start.pool != nullptr ? *svc->start.pool : BlockingPool::global();
}

// Posts `job` counted with the probes; a post that throws leaves the count
// as it was.
template <typename F>
void post_model_list_job(BlockingPool& pool, const std::shared_ptr<ProbeJobs>& probes, F job) {
  // Counted before the post, because the pool may run and finish the job before post() returns,
  // and its end() must not come ahead of this begin().
  probes->begin();
  try {
    // The lambda holds its own shared_ptr to the probes, so the count and the stop flag outlive a
    // panel that drops its reference while the job is queued or running.
    pool.post([probes, job = std::move(job)]() mutable {
      ModelListJobEnd ended{*probes};
      job(probes->stop());
    });
  } catch (...) {
    // The job did not get queued, so no ModelListJobEnd will run for it; the count is taken back
    // here before the caller sees the exception.
    probes->end();
    throw;
  }
}

// Returns a pointer into `object`, valid only while that value lives unchanged. Anything that is
// not an object counts as having no members, so look-ups can be chained on replies of unexpected
// shape without throwing.
const Json* json_member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A missing member and one of another type both read as the empty string: an "id" of 5 gives "",
// and copilot_model_from_listing then drops the model.
std::string json_text(const Json& object, const char* name) {
  const Json* v = json_member(object, name);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// Takes a null `object` as well, and gives nullopt for it just as for a missing member or one that
// is not a number.
std::optional<double> json_number(const Json* object, const char* name) {
  const Json* v = object == nullptr ? nullptr : json_member(*object, name);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// The listing spells its picker values in lower case, with "_" between
// words ("very_high"); spaces and hyphens are read the same way.
std::string picker_value(const Json& model, const char* name) {
  std::string out;
  for (const char c : json_text(model, name)) {
    // Dropping the separators makes "very_high", "Very-High" and "very high" all come out as
    // "veryhigh", the one spelling copilot_price_label compares with.
    if (c == '_' || c == '-' || c == ' ') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

// Expects the output of picker_value. An absent or unknown category is empty or another word here
// and gets the neutral "Model".
std::string copilot_category_label(const std::string& value) {
  if (value == "lightweight") return "Lightweight";
  if (value == "versatile") return "Versatile";
  if (value == "powerful") return "Powerful";
  return "Model";
}

// Same input form as the category. These words become the row's detail when the prices are not
// both known, as in "medium credits", so an unknown category reads "varies credits".
std::string copilot_price_label(const std::string& value) {
  if (value == "low") return "low";
  if (value == "medium") return "medium";
  if (value == "high") return "high";
  if (value == "veryhigh") return "very high";
  return "varies";
}

// A model the account may not use: its policy's state says it is turned
// off. A model without a policy (or whose state is another word) is kept.
bool copilot_model_disabled(const Json& model) {
  const Json* policy = json_member(model, "policy");
  return policy != nullptr && json_text(*policy, "state") == "disabled";
}

std::optional<settings::CopilotModel> copilot_model_from_listing(const Json& model) {
  settings::CopilotModel out;
  out.id = json_text(model, "id");
  // The id is what gets stored and sent as the choice, so a row without one is useless and is left
  // out; a missing name is kept, since the picker shows the id in its place.
  if (out.id.empty() || copilot_model_disabled(model)) return std::nullopt;
  out.label = json_text(model, "name");
  const Json* billing = json_member(model, "billing");
  const Json* prices = billing == nullptr ? nullptr : json_member(*billing, "tokenPrices");
  if (prices != nullptr && prices->is_object()) {
    // Prices are listed per batch of tokens; the picker shows them per
    // million. A batch size that is missing or not above 0 means the listed
    // price already is per million.
    const std::optional<double> batch = json_number(prices, "batchSize");
    const double per = batch && *batch > 0 ? *batch : 1'000'000.0;
    // Each price is optional on its own. With a batchSize of 1000 and an inputPrice of 0.003, the
    // result is 0.003 * 1,000,000 / 1000 = 3 per million; without a batchSize the factor is 1 and
    // the price stays as listed.
    if (auto in = json_number(prices, "inputPrice")) out.input_price = *in * 1'000'000.0 / per;
    if (auto outp = json_number(prices, "outputPrice")) out.output_price = *outp * 1'000'000.0 / per;
  }
  out.category = copilot_category_label(picker_value(model, "modelPickerCategory"));
  out.price_label = copilot_price_label(picker_value(model, "modelPickerPriceCategory"));
  return out;
}

// Waits for the reply to `id` until `limit` passes or the panel stops.
Result<Json> await_copilot_reply(CopilotClient& client, std::uint64_t id, std::chrono::milliseconds limit,
                                 const CancelFlag& stop) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (stop.is_cancelled()) return Error("the window is closing");
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return Error("no answer within " + std::to_string(limit.count() / 1000) + " s");
    }
    // Waits in slices of at most 100 ms so that a cancelled `stop` is noticed soon, not only at
    // the deadline. With under a millisecond left the cast gives 0, which the call below raises to
    // 1 ms to keep the loop from spinning.
    const auto tick = std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(100), std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    CopilotClient::Next next = client.next(id, std::max(tick, std::chrono::milliseconds(1)));
    if (auto* reply = std::get_if<CopilotClient::Reply>(&next)) return std::move(reply->result);
    // A closed client cannot answer any more, so its reason ends the wait early. Whatever else
    // next() returns sends the loop round again, until the reply, the stop or the deadline.
    if (auto* closed = std::get_if<CopilotClient::Closed>(&next)) return Error(closed->reason);
  }
}

CopilotModelsResult list_copilot_models(const CopilotListing& listing, const CancelFlag& stop) {
  CopilotModelsResult result;
  // A command given by the caller is used as it is; the search through `read_env` happens only
  // when it is empty. The flags below are added after either one, so leading arguments of the
  // command stay in front.
  Result<std::vector<std::string>> argv = listing.cli_command.empty()
                                              ? agent::copilot::find_copilot_cli(listing.read_env)
                                              : Result<std::vector<std::string>>(listing.cli_command);
  if (!argv) {
    result.error = "failed to start Copilot SDK: " + argv.error().message;
    return result;
  }
  argv->insert(argv->end(), {"--headless", "--log-level", "error", "--stdio"});
  CopilotClient::Options options;
  options.argv = std::move(argv).value();
  options.cwd = listing.cwd;
  // The same limit is applied to the start and then afresh to the reply, so with the default of 30
  // s the job can take about a minute before it gives up.
  options.start_limit = listing.limit;
  auto started = CopilotClient::start(std::move(options));
  if (!started) {
    result.error = "failed to start Copilot SDK: " + started.error().message;
    return result;
  }
  CopilotClient& client = **started;
  // The lambda folds a failed send and a failed wait into one Result, so that there is a single
  // way on to client.stop(), whatever went wrong.
  Result<Json> listed = [&]() -> Result<Json> {
    auto id = client.send_request("models.list", Json::object());
    if (!id) return id.error();
    return await_copilot_reply(client, *id, listing.limit, stop);
  }();
  client.stop();
  if (!listed) {
    result.error = "failed to list Copilot models: " + listed.error().message;
    return result;
  }
  const Json* models = json_member(*listed, "models");
  // Both reply shapes are read: an object with a "models" member and a bare array. Any other shape
  // returns an empty list without an error.
  if (models == nullptr && listed->is_array()) models = &*listed;
  if (models == nullptr || !models->is_array()) return result;
  for (const Json& model : *models) {
    if (auto row = copilot_model_from_listing(model)) result.models.push_back(std::move(*row));
  }
  return result;
}

}  // namespace

XaiModelsResult fetch_xai_models(credentials::GrokSessions* sessions, const credentials::GrokSession& given,
                                 std::string_view api_root, const CancelFlag* cancel) {
  XaiModelsResult result;
  std::string token = given.access_token;
  if (sessions != nullptr) {
    // A session in its last minute is refreshed (and stored) first; when
    // that fails, the stored token is still tried.
    if (auto usable = sessions->ensure_grok_session()) token = usable->access_token;
  }
  // Checked before the request, so a blank token yields a message of its own instead of a refused
  // call. The token is trimmed only when it is passed on.
  if (text::is_blank(token)) {
    result.message = "Grok model refresh: missing bearer token";
    return result;
  }
  agent::providers::FetchModelsOptions options;
  options.cancel = cancel;
  auto listed = agent::providers::fetch_account_models(text::trim(token), api_root, options);
  if (!listed) {
    result.message = "Grok model refresh: " + listed.error().message;
    return result;
  }
  agent::providers::ModelList chat = agent::providers::filter_chat_model_ids(*listed);
  // An account that lists only models of other kinds ends as a message, so a result without a
  // message carries at least one chat model.
  if (chat.empty()) {
    result.message = "Grok model refresh: no chat models returned";
    return result;
  }
  result.models = std::move(chat);
  return result;
}

CopilotModelsResult fetch_copilot_models(const CopilotListing& listing) {
  // This flag is never cancelled, so only the listing's limit, a reply or a closed client ends the
  // wait.
  const CancelFlag never;
  return list_copilot_models(listing, never);
}

void refresh_xai_models(PanelServices& panel, ModelListState& lists) {
  if (lists.xai_models_loading) return;
  const std::shared_ptr<PanelRunServices> svc = panel.run_services;
  if (!svc || svc->start.grok == nullptr) return;
  // Signed in as the last read of the credential files found; the session
  // itself is taken in the job.
  if (!grok_session_stored(panel)) return;
  // Set before the post: the flag is what turns away a second call while this job is queued or
  // running, and a fast job could otherwise send its result before the flag is up.
  lists.xai_models_loading = true;
  lists.model_status = "Refreshing Grok models\u2026";
  try {
    post_model_list_job(model_list_pool(svc.get()), svc->probes,
                        [sessions = svc->start.grok, root = svc->xai_api_root, out = panel.jobs.xai_models,
                         ctx = panel.ctx](const CancelFlag& stop) mutable {
                          XaiModelsResult r;
                          // The session can have gone since the check on the UI thread, for
                          // instance through a sign-out, so the job looks again and answers with
                          // the not-signed-in text if there is none.
                          if (std::optional<credentials::GrokSession> stored = sessions->current_grok_session()) {
                            r = fetch_xai_models(sessions, *stored, root, &stop);
                          } else {
                            r.message = std::string(credentials::kGrokNotSignedIn);
                          }
                          // A send that returns false delivered nothing, so no repaint is asked
                          // for.
                          if (out->send(std::move(r))) ctx.request_repaint("xai_models");
                        });
  } catch (...) {
    lists.xai_models_loading = false;
    throw;
  }
}

void refresh_copilot_models(PanelServices& panel, ModelListState& lists) {
  if (lists.copilot_models_loading) return;
  const std::shared_ptr<PanelRunServices> svc = panel.run_services;
  if (!svc) return;
  CopilotListing listing;
  listing.cli_command = svc->start.copilot.cli_command;
  listing.read_env = svc->start.copilot.read_env;
  listing.limit = svc->copilot_list_limit;
  std::error_code ec;
  // The error_code overload does not throw: if the working folder cannot be read, `cwd` is left
  // empty and the refresh goes on.
  listing.cwd = std::filesystem::current_path(ec);
  lists.copilot_models_loading = true;
  lists.copilot_status = "Refreshing Copilot models\u2026";
  try {
    post_model_list_job(model_list_pool(svc.get()), svc->probes,
                        [listing = std::move(listing), out = panel.jobs.copilot_models,
                         ctx = panel.ctx](const CancelFlag& stop) mutable {
                          CopilotModelsResult r = list_copilot_models(listing, stop);
                          if (out->send(std::move(r))) ctx.request_repaint("copilot_models");
                        });
  } catch (...) {
    lists.copilot_models_loading = false;
    throw;
  }
}

}  // namespace vessarin::agent_panel
