/*
 * Serves the phone's project reads by turning the open project's files into JSON or picture bytes.
 * The route table at the end binds each path to a handler behind the paired-device check, and
 * every request asks the workspace slot afresh for the current project, so a switch of project
 * shows on the next request. Roster and progress pass through the agent events' phone form, then
 * leave as compact JSON. The handlers keep nothing between requests themselves; what they share is
 * the bundle of reads, which the roster and progress routes hold by shared pointer.
 */
#include "server/project_routes.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "agent/roster/roster.hpp"
#include "avatars/avatars.hpp"
#include "brain/base/confine.hpp"
#include "brain/progress/progression.hpp"
#include "brain/rpg/quest_store.hpp"
#include "phone/remote_devices.hpp"
#include "server/draft_reader.hpp"
#include "server/hub.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"

namespace vessarin::remote::mod {
namespace {

// The status is 200 in every case; refusals are built with empty_response or text_response
// instead.
HttpResponse project_json_reply(const Json& body) {
  HttpResponse r;
  r.status = 200;
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = json::dump_compact(body);
  return r;
}

HttpResponse project_image_reply(std::string content_type, std::string bytes) {
  HttpResponse r;
  r.status = 200;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.body = std::move(bytes);
  return r;
}

// The payload of an event in its phone form (the phone's number conventions:
// shortest floats, null for a float that is not finite).
Json project_phone_payload(const agent::AgentEvent& event) {
  // Only the "data" member is the payload. Its shape depends on the event: a list for a roster, an
  // object for progress.
  return agent::event_to_json(event, agent::EventForm::Phone).at("data");
}

}  // namespace

std::shared_ptr<const PhoneProjectReads> phone_project_reads(std::shared_ptr<const agent::roster::RosterServices> roster,
                                                             std::shared_ptr<avatars::AvatarCache> avatars,
                                                             const NoticeSink& notices) {
  auto reads = std::make_shared<PhoneProjectReads>();
  reads->roster = std::move(roster);
  reads->avatars = std::move(avatars);
  const Clock& clock = system_clock();
  // The quest files and the store are given the same clock, so both tell time alike.
  reads->quests = std::make_shared<brain::rpg::QuestStore>(brain::rpg::real_quest_files(clock), clock, notices);
  return reads;
}

agent::RosterEntry phone_agent(avatars::AvatarCache& cache, const std::filesystem::path& root,
                               const agent::roster::Agent& agent, const agent::roster::RosterServices& services) {
  // The window's entry shows the idle face in both of its first two
  // pictures and leaves the other two out; the phone's shows the icon first
  // and fills all four.
  agent::RosterEntry entry = avatars::roster_entry_for_agent(cache, root, agent, services);
  // Three of the four pictures are overwritten here; the idle one stays as the window's entry set
  // it. No expression means the icon.
  entry.avatar_url = avatars::avatar_url(cache, root, agent.id, std::nullopt);
  entry.execute_avatar_url = avatars::avatar_url(cache, root, agent.id, "execute");
  entry.error_avatar_url = avatars::avatar_url(cache, root, agent.id, "error");
  return entry;
}

HttpResponse handle_roster(const PhoneProjectReads& reads, const ProjectRoot& project) {
  // A closed project is answered with 200 and an empty list under "agents", so the phone can show
  // an empty roster instead of handling an error.
  if (!project) return project_json_reply(Json{{"agents", Json::array()}});
  const std::vector<agent::roster::Agent> agents = agent::roster::load_agents(*project);
  agent::ev::Roster roster;
  roster.agents.reserve(agents.size());
  for (const agent::roster::Agent& a : agents) {
    // Entries must be pushed in the order of `agents`, with none skipped, because the loop below
    // matches the two lists by position.
    roster.agents.push_back(phone_agent(*reads.avatars, *project, a, *reads.roster));
  }
  // The Roster event's phone payload is the list of agents itself.
  Json body = Json::object();
  // The roster is moved into the event and must not be read afterwards; later steps use `agents`
  // and the JSON list.
  body["agents"] = project_phone_payload(agent::AgentEvent(std::move(roster)));
  Json& listed = body["agents"];
  // Sigil and runs are joined on by index after the conversion: the third agent's values go into
  // the third JSON entry. The check against both sizes keeps the index inside either list.
  for (std::size_t i = 0; i < agents.size() && i < listed.size(); ++i) {
    listed[i]["sigil"] = agents[i].sigil;
    listed[i]["runs"] = agents[i].runs;
  }
  return project_json_reply(body);
}

HttpResponse handle_progress(const PhoneProjectReads& reads, const ProjectRoot& project) {
  // No project: every figure 0 (the brain level too) and no achievements.
  if (!project) return project_json_reply(project_phone_payload(agent::AgentEvent(agent::ev::Progress{})));
  // The quest store is dereferenced without a check; add_project_routes mounts nothing unless it
  // is there.
  const brain::progress::ProgressionStats stats = brain::progress::progression_stats(*project, *reads.quests);
  return project_json_reply(project_phone_payload(agent::AgentEvent(brain::progress::progress_event(stats))));
}

HttpResponse serve_avatar(const ProjectRoot& project, std::string_view agent_id,
                          std::optional<std::string_view> expression) {
  // Each refusal is a bare 404: no project, an unlisted agent, an unknown expression or no picture
  // at all look the same to the phone.
  if (!project) return empty_response(404);
  const std::vector<agent::roster::Agent> agents = agent::roster::load_agents(*project);
  bool listed = false;
  for (const agent::roster::Agent& a : agents) {
    if (a.id == agent_id) {
      listed = true;
      break;
    }
  }
  // This comes before the built-in lookup, so a default-team id that the project's roster does not
  // list gets 404 even though a picture for it exists. The ids are compared exactly, including
  // case.
  if (!listed) return empty_response(404);
  // The word is checked before it takes part in a file path. The icon route passes no expression
  // and skips this.
  if (expression && !avatars::is_expression_word(*expression)) return empty_response(404);
  // An id that may not name a file (a separator, "..") has no portrait file,
  // only perhaps a built-in one.
  const std::optional<std::filesystem::path> file =
      expression ? avatars::avatar_expression_path(*project, agent_id, *expression)
                 : avatars::avatar_icon_path(*project, agent_id);
  if (file) {
    // Portraits are repository content: read only inside the avatars
    // folder, and sent as stored.
    Result<std::string> bytes = brain::read_inside(*project, avatars::avatars_dir(*project), *file);
    // A failed read is not an error reply: control falls through to the built-in portrait.
    if (bytes.ok()) return project_image_reply("image/png", std::move(*bytes));
  }
  // The lookup takes the id alone, so a request for any expression gets the same built-in picture.
  // The content type differs from that of stored portraits.
  if (const auto portrait = avatars::builtin_portrait(agent_id)) {
    // The size is passed along with the pointer because picture bytes can contain zeros, which
    // would end a plain C string early.
    return project_image_reply("image/jpeg", std::string(reinterpret_cast<const char*>(portrait->data()), portrait->size()));
  }
  return empty_response(404);
}

HttpResponse handle_draft(const ProjectRoot& project, std::string_view id_segment) {
  // The id is checked before the project, so "abc" gives 400 even with no project open, while a
  // well-formed "7" then gives 404.
  const std::optional<std::uint64_t> id = parse_draft_id(id_segment);
  if (!id) return text_response(400, "Invalid URL: the draft id must be an unsigned 64-bit number");
  if (!project) return empty_response(404);
  std::optional<PhoneDraft> draft = read_draft_for_phone(*project, *id);
  if (!draft) return empty_response(404);
  Json body = Json::object();
  body["id"] = *id;
  body["text"] = std::move(draft->text);
  body["images"] = std::move(draft->images);
  HttpResponse r = project_json_reply(body);
  // Keeps the browser from storing the reply, which carries prompt text.
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

void add_project_routes(Router& router, const std::shared_ptr<RemoteDevices>& devices,
                        const std::shared_ptr<CurrentWorkspaceSlot>& workspace,
                        const std::shared_ptr<const PhoneProjectReads>& reads) {
  // All or nothing: one missing part leaves out even the draft route, which uses none of the
  // reads. The handlers rely on this and dereference without checking.
  if (!devices || !workspace || !reads || !reads->roster || !reads->avatars || !reads->quests) return;
  // Holds the slot by shared pointer and is copied into every route, so the slot lives as long as
  // the routes do. It must be called inside the handler; calling it here would fix the project at
  // mounting time.
  const auto current = [workspace] { return workspace->current_workspace(); };
  router.add("/roster", "GET", require_paired_device(devices, false, [reads, current](const HttpRequest&, const PathParams&) {
               return handle_roster(*reads, current());
             }));
  router.add("/progress", "GET",
             require_paired_device(devices, false, [reads, current](const HttpRequest&, const PathParams&) {
               return handle_progress(*reads, current());
             }));
  // The flag is true on the two portrait routes only: it lets the token come in the query. The
  // JSON routes pass false.
  router.add("/avatar/{agent_id}", "GET",
             require_paired_device(devices, true, [current](const HttpRequest&, const PathParams& params) {
               return serve_avatar(current(), params.at(0), std::nullopt);
             }));
  router.add("/avatar/{agent_id}/{expr}", "GET",
             require_paired_device(devices, true, [current](const HttpRequest&, const PathParams& params) {
               // Parameters are numbered by their place in the path: 0 is the agent id, 1 the
               // expression. The view is used only during the call, since the response owns its
               // bytes.
               return serve_avatar(current(), params.at(0), std::string_view(params.at(1)));
             }));
  router.add("/draft/{id}", "GET",
             require_paired_device(devices, false, [current](const HttpRequest&, const PathParams& params) {
               return handle_draft(current(), params.at(0));
             }));
}

}  // namespace vessarin::remote::mod
