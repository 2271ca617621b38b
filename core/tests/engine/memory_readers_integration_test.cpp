// The loop's active memories and Read's memory note read the store the
// memory operations write: a memory remembered through the engine's
// environment is what both see; recall reads the memory graph those
// operations keep.
#include <gtest/gtest.h>

#include "agent/loop/active_memories.hpp"
#include "brain/index/recall_service.hpp"
#include "engine/brain_services.hpp"
#include "engine/engine.hpp"
#include "files/read_support.hpp"
#include "memory/ops.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::engine {
namespace memory_readers_test {

// Writes through the engine's memory environment and reads back through two separate readers,
// which differ in what they show: the loop leaves events out, Read's view includes them.
TEST(MemoryReaders, TheLoopAndReadSeeWhatRememberStored) {
  testing::TempDir ws;
  EngineOptions options;
  options.register_builtin_tools = false;
  auto engine = Engine::create(std::move(options));
  ASSERT_TRUE(engine) << engine.error().message;
  const memory::MemoryOpsEnv env = (*engine)->memory_env();
  // Compares addresses: the environment must carry the engine's own maintenance object, not
  // another one with equal contents.
  EXPECT_EQ(env.maintenance, &(*engine)->maintenance());
  // An absolute path goes in, while the reader below returns "src/parser.cpp", relative to the
  // workspace.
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
  // Both records are visible here. The one at index 0 is the event, recognised by its related
  // file.
  ASSERT_EQ(read_view.size(), 2u);
  EXPECT_EQ(read_view[0].related_files, std::vector<std::string>{"src/parser.cpp"});
}

// Two memories that name the same file must give one edge, seen through the engine's recall
// sources and not by opening the edge file.
TEST(MemoryReaders, RecallReadsTheGraphTheMemoryOperationsKeep) {
  testing::TempDir ws;
  EngineOptions options;
  options.register_builtin_tools = false;
  // Has to happen before Engine::create, which takes the options over by move.
  add_brain_services(options);
  auto engine = Engine::create(std::move(options));
  ASSERT_TRUE(engine) << engine.error().message;
  // The memory operations keep the graph through this pointer, so without it no edge could be
  // expected below.
  ASSERT_NE((*engine)->maintenance().graph, nullptr);
  const memory::MemoryOpsEnv env = (*engine)->memory_env();
  auto one = memory::remember_memory(ws.path(), memory::MemoryKind::Fact, "The cache lives in src/cache.rs today.", {},
                                     env);
  auto two = memory::remember_memory(ws.path(), memory::MemoryKind::Lesson, "Clear src/cache.rs before benchmarks.",
                                     {}, env);
  ASSERT_TRUE(one && two);
  const auto& sources = (*engine)->recall().sources();
  ASSERT_TRUE(sources.backend);
  const std::vector<brain::Edge> edges = sources.backend->edges(ws.path());
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].relation, brain::EdgeRelation::SharesEntity);
  // The ids are generated, so min and max work out which end is stored as from: the smaller one.
  EXPECT_EQ(edges[0].from, std::min(one->id, two->id));
  EXPECT_EQ(edges[0].to, std::max(one->id, two->id));
}

}  // namespace memory_readers_test
}  // namespace vessarin::engine
