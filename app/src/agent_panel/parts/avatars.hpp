// Agent pictures as textures: the files an avatar may be stored under (the
// path, then its png, jpg and jpeg variants), the first that decodes, else a
// built-in picture by key (the default team's idle portraits and their
// 128-pixel icons); the deletion of every variant; and the expression the
// foreground chat's activity maps to. One loader serves the codec's
// expression portraits, the roster's icons and the agent editor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_panel/parts/panel_parts.hpp"
#include "chat_parts/chat_channel.hpp"
#include "codec/codec_view.hpp"
#include "ui/image.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"

namespace vessarin::agent_panel {

// The built-in keys: "<id>-icon" and "<id>-idle" of the six default-team ids
// and "codec-placeholder".
std::vector<std::string> builtin_avatar_keys();
// The built-in picture of `key` (exact match), decoded; none for another key.
std::optional<ui::RgbaImage> builtin_avatar_image(std::string_view key);

std::vector<std::filesystem::path> avatar_file_candidates(const std::filesystem::path& base_path);

// The picture of the first candidate that reads and decodes, else the
// built-in picture of `builtin_key`; `opened` counts the files read.
std::optional<ui::RgbaImage> load_avatar_image(const std::optional<std::filesystem::path>& base_path,
                                               std::string_view builtin_key, std::uint64_t* opened = nullptr);
// The same picture as a texture named `texture_name` (linear filtering,
// clamped, no mipmaps); dropping the texture frees it.
std::optional<ui::Texture> load_avatar_texture(const RosterCache::TextureUploader& upload,
                                               const std::optional<std::filesystem::path>& base_path,
                                               std::string_view builtin_key, std::string_view texture_name,
                                               std::uint64_t* opened = nullptr);

// Removes the file at every candidate path; missing files are fine.
void delete_avatar_files(const std::filesystem::path& base_path);

// The expression index (0 idle ... 6 error) of the chat's activity: an
// error entry last is 6; a question waiting or no run is 0; else the last
// tool call's name mapped (Read 2; the search tools 1; Edit and Write 3;
// Bash and ComputerControl 5; any other and none 4).
std::uint8_t current_expression(const ChatChannel& chat);

// The agent's portrait for `expression`, else for the other expressions in
// order: each "{id}:{word}" looked up in `roster.avatar_cache`, else read
// once by a job (the expression's picture, the idle one as its fallback) and
// the outcome kept when a later call takes its answer (the icon when no
// picture read; a failure too). An expression still being read is passed
// over, the roster's icon standing in meanwhile. None without a workspace or
// agent.
std::optional<codec::CodecImage> codec_avatar_for_state(RosterCache& roster,
                                                        const std::optional<std::filesystem::path>& workspace,
                                                        const std::optional<agent::roster::Agent>& agent,
                                                        std::uint8_t expression,
                                                        const ui::Context& ctx = ui::Context());
// Takes the expression portraits that landed into `roster.avatar_cache`.
void take_expression_reads(RosterCache& roster);

}  // namespace vessarin::agent_panel
