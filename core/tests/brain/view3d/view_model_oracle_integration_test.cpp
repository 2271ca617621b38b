// The placed layout against an independent reckoning in numpy float32
// (core/tests/tools/base/brain_view_oracle.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "brain/view3d/view_model.hpp"
#include "platform/process.hpp"
#include "support/peers.hpp"
#include "support/test_env.hpp"

namespace vessarin::brain::view3d {
namespace {

constexpr const char* kDebianPython = "/usr/bin/python3";

// The script is handed the count and nothing else, so this graph has to follow from the index
// alone, and the script must reckon with the same rule. Weights run through seven steps, from 0
// for node 0 to 2.4 for node 6, and the kinds through five. Changing either cycle here without the
// script makes the sizes disagree.
std::shared_ptr<const BrainGraph> oracle_graph(std::size_t count) {
  auto g = std::make_shared<BrainGraph>();
  for (std::size_t i = 0; i < count; ++i) {
    g->nodes.push_back({"n" + std::to_string(i), "", static_cast<float>(i % 7) * 0.4f,
                        static_cast<GraphNodeKind>(i % 5)});
  }
  return g;
}

void expect_vec(const Vec3& got, double x, double y, double z, const std::string& what) {
  EXPECT_NEAR(got[0], x, 1e-5) << what;
  EXPECT_NEAR(got[1], y, 1e-5) << what;
  EXPECT_NEAR(got[2], z, 1e-5) << what;
}

class BrainViewOracle : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BrainViewOracle, PositionsSizesAndControlPointsMatch) {
  const std::size_t count = GetParam();
  platform::ProcessSpec probe;
  probe.argv = {kDebianPython, "-c", "import numpy"};
  auto has_numpy = platform::run_process(probe);
  // A missing interpreter and a failed numpy import both end here, so an absent peer is reported
  // as such and not as a layout mismatch.
  if (!has_numpy.ok() || !has_numpy->success()) PEER_UNAVAILABLE("python3-numpy is not installed; run scripts/deps");

  platform::ProcessSpec spec;
  spec.argv = {kDebianPython, (testing::source_dir() / "core/tests/tools/base/brain_view_oracle.py").string(),
               std::to_string(count)};
  spec.timeout = std::chrono::seconds(120);
  auto run = platform::run_process(spec);
  ASSERT_TRUE(run.ok()) << run.error().message;
  ASSERT_TRUE(run->success()) << run->stderr_text;

  ModelCache cache;
  const BrainViewModel& m = build_brain_view_model(cache, oracle_graph(count), 0, {});
  const auto at = [&](std::size_t i) { return Vec3{m.nodes[i].x, m.nodes[i].y, m.nodes[i].z}; };
  std::istringstream lines(run->stdout_text);
  std::string word;
  std::size_t nodes = 0, controls = 0, pairs = 0;
  while (lines >> word) {
    if (word == "node") {
      std::size_t i;
      double x, y, z, size;
      lines >> i >> x >> y >> z >> size;
      // The index comes from text, so it is checked before it is used to read the model.
      ASSERT_LT(i, m.nodes.size());
      expect_vec(at(i), x, y, z, "node " + std::to_string(i));
      EXPECT_NEAR(m.nodes[i].size, size, 1e-5) << "size " << i;
      ++nodes;
    } else if (word == "ctl") {
      std::size_t i;
      double x, y, z;
      lines >> i >> x >> y >> z;
      // Control line i belongs to the link between drawn nodes i and i + 1, which is why one fewer
      // of them than of nodes is expected below.
      expect_vec(link_curve_control_point(at(i), at(i + 1)), x, y, z, "control " + std::to_string(i));
      ++controls;
    } else if (word == "pair") {
      std::size_t a, b;
      double x, y, z;
      lines >> a >> b >> x >> y >> z;
      expect_vec(link_curve_control_point(at(a), at(b)), x, y, z, "pair " + std::to_string(a));
      ++pairs;
    } else {
      FAIL() << "unexpected oracle line: " << word;
    }
  }
  // The totals are checked because the loop would pass with no output at all. For a count of 10
  // they are 10 nodes, 9 controls and 3 pairs; for larger graphs the cap decides.
  const std::size_t drawn = std::min<std::size_t>(count, kMaxShownNodes);
  EXPECT_EQ(nodes, drawn);
  EXPECT_EQ(m.nodes.size(), drawn);
  EXPECT_EQ(controls, drawn - 1);
  EXPECT_EQ(pairs, 3u);
}

INSTANTIATE_TEST_SUITE_P(Counts, BrainViewOracle, ::testing::Values(10u, 500u));

}  // namespace
}  // namespace vessarin::brain::view3d
