// A mission board in a fresh temporary project for the board benchmarks: the
// brain's layout, the given missions written as the board's file, and a
// quest store and mission engine over them. `engine` is null when no
// temporary folder could be made; the folder goes with the board.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brain/base/layout.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::bench {

struct BenchBoard {
  std::filesystem::path root;
  std::shared_ptr<brain::rpg::QuestStore> store;
  std::shared_ptr<brain::missions::MissionEngine> engine;

  // `count` missions with fresh ids, names and creation times; `fill` shapes
  // mission i (the ones before it are already in `file`); `before_open` may
  // write more of the project's files before the store opens.
  BenchBoard(const std::string& prefix, int count,
             const std::function<void(int i, brain::rpg::Quest& q, const brain::rpg::QuestStoreFile& file)>& fill,
             const std::function<void(const std::filesystem::path& root)>& before_open = {}) {
    namespace rpg = brain::rpg;
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) return;
    root = tmpl;
    const Clock& clock = system_clock();
    (void)brain::ensure_brain_layout(root);
    rpg::QuestStoreFile file;
    for (int i = 0; i < count; ++i) {
      rpg::Quest q;
      q.id = "qst_" + std::to_string(10'000'000 + i) + "-0000-4000-8000-000000000000";
      q.created_at = timefmt::rfc3339_ms(clock.now_ms());
      fill(i, q, file);
      file.quests.push_back(std::move(q));
    }
    (void)fs::write_file_atomic(rpg::quest_file_path(root), rpg::encode_quest_store(file));
    if (before_open) before_open(root);
    store = std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock,
                                              NoticeSink([](const std::string&) {}));
    engine = std::make_shared<brain::missions::MissionEngine>(
        brain::missions::MissionEngineServices{store, {}, nullptr, nullptr});
  }
  ~BenchBoard() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
  BenchBoard(const BenchBoard&) = delete;
  BenchBoard& operator=(const BenchBoard&) = delete;
};

}  // namespace vessarin::bench
