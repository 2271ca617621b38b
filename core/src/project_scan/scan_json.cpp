/*
 * Turns a finished ProjectScan into a JSON tree without touching the disk or changing the scan.
 * The ordered JSON type keeps keys as they were inserted, so the order of the statements in
 * scan_to_json is the order of the printed fields.
 */
#include <nlohmann/json.hpp>

#include "project_scan/project_scan.hpp"

namespace vessarin::project_scan {

namespace {

// Differs from category_label, which gives wording for documents: Install is "Install" here and
// "install dependencies" there.
std::string_view category_name(CommandCategory category) {
  switch (category) {
    case CommandCategory::Run: return "Run";
    case CommandCategory::Build: return "Build";
    case CommandCategory::Test: return "Test";
    case CommandCategory::Format: return "Format";
    case CommandCategory::Lint: return "Lint";
    case CommandCategory::Check: return "Check";
    case CommandCategory::Install: return "Install";
    case CommandCategory::Other: return "Other";
  }
  return "Other";
}

nlohmann::ordered_json labeled(const std::vector<LabeledPath>& entries) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  // The library reads a braced list of pairs that each start with a string as an object, so this
  // adds one object with two keys.
  for (const LabeledPath& e : entries) out.push_back({{"path", e.path}, {"label", e.label}});
  return out;
}

}  // namespace

nlohmann::ordered_json scan_to_json(const ProjectScan& scan) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = scan.name;
  // Set before the loop so that an empty list still appears as [] and its key is not missing.
  out["languages"] = nlohmann::ordered_json::array();
  for (const DetectedLanguage& l : scan.languages) {
    out["languages"].push_back({{"name", l.name}, {"sample_files", l.sample_files}});
  }
  out["folders"] = nlohmann::ordered_json::array();
  for (const NotableFolder& f : scan.folders) out["folders"].push_back({{"role", f.role}, {"path", f.path}});
  out["manifests"] = nlohmann::ordered_json::array();
  for (const DetectedManifest& m : scan.manifests) {
    // The null holds the place of "name" as the third key; a known name then replaces the value.
    nlohmann::ordered_json entry = {{"kind", m.kind}, {"path", m.path}, {"name", nullptr}};
    if (m.name) entry["name"] = *m.name;
    out["manifests"].push_back(std::move(entry));
  }
  out["docs"] = labeled(scan.docs);
  out["setup_files"] = labeled(scan.setup_files);
  out["commands"] = nlohmann::ordered_json::array();
  for (const SuggestedCommand& c : scan.commands) {
    out["commands"].push_back({{"command", c.command}, {"source", c.source}, {"category", category_name(c.category)}});
  }
  return out;
}

}  // namespace vessarin::project_scan
