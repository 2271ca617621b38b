// The loop's active memories and Read's memory note read the store the
// memory operations write: a memory remembered through the engine's
// environment is what both see.
#include <gtest/gtest.h>

#include "agent/loop/active_memories.hpp"
#include "engine/engine.hpp"
#include "files/read_support.hpp"
#include "memory/ops.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::engine {
namespace memory_readers_test {

TEST(MemoryReaders, TheLoopAndReadSeeWhatRememberStored) {
  testing::TempDir ws;
  EngineOptions options;
  options.register_builtin_tools = false;
  auto engine = Engine::create(std::move(options));
  ASSERT_TRUE(engine) << engine.error().message;
  const memory::MemoryOpsEnv env = (*engine)->memory_env();
  EXPECT_EQ(env.maintenance, &(*engine)->maintenance());
  const std::string file = (ws.path() / "src" / "parser.cpp").string();
  auto stored = memory::record_event_memory(ws.path(), "Parser rewrite shipped.", {}, {file}, {}, "", env);
  ASSERT_TRUE(stored) << stored.error().message;
  auto lesson = memory::remember_or_reinforce_memory(ws.path(), memory::MemoryKind::Lesson,
                                                     "The parser needs the grammar regenerated.", {}, env);
  ASSERT_TRUE(lesson) << lesson.error().message;

  const auto active = agent::loop::active_project_memories(ws.path(), (*engine)->run_seams().memory);
  ASSERT_EQ(active.size(), 1u);  // events are not active knowledge
  EXPECT_EQ(active[0]["id"], lesson->record.id);

  const auto read_view = files::load_project_memories((*engine)->project_memories(), ws.path());
  ASSERT_EQ(read_view.size(), 2u);
  EXPECT_EQ(read_view[0].related_files, std::vector<std::string>{"src/parser.cpp"});
}

}  // namespace memory_readers_test
}  // namespace vessarin::engine
