// Where extensions are installed ("project" or "global"), folder names
// (slugs), the sources an install accepts, and new extensions made from the
// starter manifest.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vessarin::extensions {

// 1 to 64 of a-z, 0-9 and "-", starting with a letter or digit, not ending
// with "-", never "--".
bool is_valid_slug(std::string_view slug);

// The scope's extensions folder (trimmed, ASCII lower-cased: "" or
// "project", "global"), created when missing.
Result<std::filesystem::path> resolve_extension_dir(const std::filesystem::path& workspace,
                                                    const std::optional<std::filesystem::path>& global_root,
                                                    std::string_view scope);

// A .zip file (any case) or a folder holding extension.json, relative paths
// taken from `base`.
Result<std::filesystem::path> resolve_install_source(const std::filesystem::path& base, const std::string& source);

// The starter manifest, pretty-printed with two spaces.
std::string starter_manifest_text(std::string_view id, std::string_view name, std::string_view description);

// A new folder `slug` in `extensions_root` with the starter extension.json
// (id "dev.local.{slug}").
Result<std::filesystem::path> create_extension(const std::filesystem::path& extensions_root, std::string_view slug,
                                               std::string_view name, std::string_view description);

// "untitled", else "untitled-N" (2..999) naming nothing, else
// "untitled-{pid}".
std::string next_untitled_slug(const std::filesystem::path& extensions_root);

// The Hello and Pulse sample manifests, as fixed texts.
std::string_view hello_sample_manifest();
std::string_view pulse_sample_manifest();

// Writes the samples' extension.json into `extensions_root`'s folders
// "sample" (Hello) and "pulse", replacing earlier copies of those two files
// and leaving anything else in the folders alone.
Status install_samples(const std::filesystem::path& extensions_root);

}  // namespace vessarin::extensions
