/*
 * Reduces free text to a short ASCII label and puts it into the titles and the link a phone gets.
 * The configured slot cleans what it stores, local_host_name cleans the name it found, and the
 * link builder cleans its text before it turns to the slot and then to the computer's name. The
 * title builders do no cleaning, so they rely on the label in their context. The slot's label is
 * the only state, guarded by its mutex.
 */
#include "server/phone_label.hpp"

#include <unistd.h>

#include <array>
#include <climits>
#include <vector>

#include "tools/web/url_rules.hpp"
#include "util/env.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::remote::mod {
namespace {

constexpr std::size_t kLabelKeep = 32;
// With the two-letter prefix and a space, a labelled app title has at most 12 characters:
// "Workbench 7" becomes "TS Workbench".
constexpr std::size_t kAppTitleLabel = 9;

bool label_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '_';
}

std::string computer_label_of(const ComputerLabel& computer) {
  return computer ? computer() : local_host_name();
}

}  // namespace

std::string clean_phone_label(std::string_view text) {
  std::string_view rest = text::trim(text);
  // "studio.lan" gives "studio". Without a dot, find returns npos and the whole text stays; a
  // leading dot leaves nothing.
  rest = rest.substr(0, rest.find('.'));
  std::string kept;
  for (unsigned char c : rest) {
    if (kept.size() == kLabelKeep) break;
    if (label_char(c)) kept.push_back(static_cast<char>(c));
  }
  std::string out;
  std::size_t i = 0;
  // Dropped characters can leave spaces side by side, so the words are copied out one at a time:
  // "Mac & PC" is kept with two spaces in the middle and comes out as "Mac PC".
  while (i < kept.size()) {
    if (kept[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t end = std::min(kept.find(' ', i), kept.size());
    if (!out.empty()) out.push_back(' ');
    out.append(kept, i, end - i);
    i = end;
  }
  return out;
}

void ConfiguredPhoneLabel::set(std::string_view text) {
  // Cleaning happens before the lock is taken, so the mutex covers just the change of the stored
  // value.
  std::string cleaned = clean_phone_label(text);
  std::lock_guard lock(mu_);
  if (cleaned.empty()) {
    label_.reset();
  } else {
    label_ = std::move(cleaned);
  }
}

std::optional<std::string> ConfiguredPhoneLabel::get() const {
  std::lock_guard lock(mu_);
  return label_;
}

void set_configured_phone_label(ConfiguredPhoneLabel& slot, std::string_view text) { slot.set(text); }

std::optional<std::string> configured_phone_label(const ConfiguredPhoneLabel& slot) { return slot.get(); }

HostNameSources system_host_name_sources() {
  HostNameSources sources;
  sources.system_name = []() -> std::optional<std::string> {
    // The buffer starts zeroed and its last byte is withheld from gethostname, so the text is
    // terminated even if a long name was cut.
    std::array<char, HOST_NAME_MAX + 1> buf{};
    if (::gethostname(buf.data(), buf.size() - 1) != 0 || buf[0] == '\0') return std::nullopt;
    return std::string(buf.data());
  };
  sources.environment = [](std::string_view name) { return env::text(name); };
  sources.hostname_file = "/etc/hostname";
  return sources;
}

std::string local_host_name() { return local_host_name(system_host_name_sources()); }

std::string local_host_name(const HostNameSources& sources) {
  std::optional<std::string> found;
  if (sources.system_name) found = sources.system_name();
  // A name that was found blocks the later sources even if it is useless: a system name of ".lan"
  // means HOSTNAME is not asked, and the result is "PC".
  if (!found && sources.environment) found = sources.environment("HOSTNAME");
  if (!found && !sources.hostname_file.empty()) {
    if (auto bytes = fs::read_regular_file(sources.hostname_file, 64 * 1024)) {
      found = std::string(text::trim(*bytes));
    }
  }
  std::string label = found ? clean_phone_label(*found) : std::string();
  return label.empty() ? std::string("PC") : label;
}

std::string phone_app_title(const PhoneLinkContext& ctx) {
  if (ctx.label.empty()) return ctx.relay ? "Relay" : "Vessarin";
  return std::string(ctx.relay ? "RL" : "TS") + " " + ctx.label.substr(0, kAppTitleLabel);
}

std::string phone_page_title(const PhoneLinkContext& ctx) {
  const char* transport = ctx.relay ? "Relay" : "Tailscale";
  if (ctx.label.empty()) return std::string("Vessarin ") + transport;
  return "Vessarin " + ctx.label + " \xC2\xB7 " + transport;
}

std::pair<std::string, std::string> phone_label_titles(std::string_view text, const ComputerLabel& computer) {
  std::string label = clean_phone_label(text);
  if (label.empty()) label = computer_label_of(computer);
  return {phone_app_title({label, false}), phone_app_title({label, true})};
}

std::string link_with_phone_label(std::string_view link, std::string_view text, const ConfiguredPhoneLabel& configured,
                                  const ComputerLabel& computer) {
  if (!tools::web::parse_url(link)) return std::string(link);
  std::string label = clean_phone_label(text);
  if (label.empty()) label = configured.get().value_or("");
  if (label.empty()) label = computer_label_of(computer);

  const std::size_t hash = link.find('#');
  // The fragment is cut off first, so a "?" inside it is not taken for the start of the query.
  const std::string_view before_fragment = link.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : link.substr(hash);
  const std::size_t question = before_fragment.find('?');
  const std::string_view base = before_fragment.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : before_fragment.substr(question + 1);

  std::string rebuilt;
  // With the label "Desk", the query "a=1&host=Old&b=2" becomes "a=1&b=2&host=Desk". Pairs are
  // decoded and encoded again, so their escapes may be spelled differently afterwards.
  for (const auto& [key, value] : tools::web::parse_form_query(query)) {
    if (key == "host") continue;
    if (!rebuilt.empty()) rebuilt.push_back('&');
    rebuilt += tools::web::form_encode(key) + "=" + tools::web::form_encode(value);
  }
  // The label can be empty here only if a supplied `computer` returned nothing, since
  // local_host_name falls back to "PC"; the link then carries no host pair.
  if (!label.empty()) {
    if (!rebuilt.empty()) rebuilt.push_back('&');
    rebuilt += "host=" + tools::web::form_encode(label);
  }
  std::string out(base);
  if (!rebuilt.empty()) out += "?" + rebuilt;
  out += fragment;
  return out;
}

}  // namespace vessarin::remote::mod
