// A workspace and a per-user folder of their own for roster tests, with the
// operator's notices collected.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/roster/roster_files.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::agent::roster::testing {

namespace stdfs = std::filesystem;

// Gives each roster test a temporary folder with a workspace and a configuration folder side by
// side, and a `RosterServices` that points at them. A test typically writes a file raw or saves it
// through the roster, calls the code under test, then reads back the bytes, the acceptance and the
// notices. The difference between the two ways of writing matters: `write_agents` and
// `write_classes` go around the program, so their text is not accepted, while a save is.
class RosterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = dir_.path() / "ws";
    stdfs::create_directories(ws_);
    // The sink captures `this` and takes the same lock as `notices()`, so a notice may arrive from
    // another thread.
    services_.notices = NoticeSink([this](const std::string& text) {
      std::lock_guard lock(mu_);
      notices_.push_back(text);
    });
    services_.accepted = workspace::AcceptedFiles::in_folder(dir_.path() / "config");
    services_.config_dir = dir_.path() / "config";
  }

  stdfs::path agents_file() const { return ws_ / ".vessarin" / "brain" / "agents.json"; }
  stdfs::path classes_file() const { return ws_ / ".vessarin" / "brain" / "agent-classes.json"; }
  void write_agents(std::string_view text) { vessarin::testing::write_text(agents_file(), text); }
  void write_classes(std::string_view text) { vessarin::testing::write_text(classes_file(), text); }
  std::string read(const stdfs::path& file) const { return vessarin::testing::read_text(file); }
  // Asks about the text the file holds now, not about its path, so one changed byte gives another
  // answer.
  bool accepted(std::string_view relative, const stdfs::path& file) const {
    return roster_file_accepted(services_, ws_, relative, read(file));
  }
  // Files in the brain folder whose name starts with `prefix`.
  std::vector<stdfs::path> brain_files_starting(const std::string& prefix) const {
    std::vector<stdfs::path> out;
    std::error_code ec;
    // With an error code, a missing brain folder yields an empty list instead of an exception.
    for (const auto& e : stdfs::directory_iterator(ws_ / ".vessarin" / "brain", ec)) {
      if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    }
    return out;
  }
  std::vector<std::string> notices() {
    std::lock_guard lock(mu_);
    // Returns a copy made under the lock, so callers can index it without holding the lock.
    return notices_;
  }

  vessarin::testing::TempDir dir_{"vessarin-roster", vessarin::testing::TempDir::memory_base()};
  stdfs::path ws_;
  RosterServices services_;
  std::mutex mu_;
  std::vector<std::string> notices_;
};

// One agent object as a file would hold it.
inline std::string agent_object(std::string_view id, std::string_view cls, std::string_view extra = "") {
  // `extra` goes in just before the closing brace and must bring its own leading comma, as in ",
  // \"runs\": 1". Without it the object has the five required keys only. Nothing is escaped.
  return "{\"id\": \"" + std::string(id) + "\", \"displayName\": \"" + std::string(id) + "\", \"class\": \"" +
         std::string(cls) + "\", \"color\": \"#123456\", \"sigil\": \"*\"" + std::string(extra) + "}";
}

}  // namespace vessarin::agent::roster::testing
