// What the roster's operations need of their owner: where operator notices
// go, the per-user store of accepted files, the per-user configuration folder
// (personas.json), the skill statistics and the clock. The engine builds one
// (`Engine::roster()`); tests build their own over temporary folders.
#pragma once

#include <filesystem>
#include <optional>

#include "brain/base/progression_services.hpp"
#include "util/notice_sink.hpp"
#include "workspace/accepted_files.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent::roster {

struct RosterServices {
  // Damaged roster files moved aside are reported here.
  NoticeSink notices = NoticeSink::standard_error();
  // The operator's acceptances; a store with no file accepts nothing.
  workspace::AcceptedFiles accepted;
  // The per-user configuration folder; absent when the platform gives none.
  std::optional<std::filesystem::path> config_dir;
  // Skill statistics; without them every loadout skill counts as a fresh
  // record (level 1, reliability 0).
  brain::ProgressionServices progression;
  const Clock* clock = nullptr;  // null: the system clock

  const Clock& time() const;
  // The operator's own folders and clock, notices on standard error.
  static RosterServices per_user();
};

}  // namespace vessarin::agent::roster
