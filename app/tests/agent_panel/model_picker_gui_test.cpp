// The run-settings popup in a real window (the probe's "model_picker" scene,
// until the composer's chip opens it): five accounts of 200 models each, no
// choice yet; the popup selects the first account's first model and keeps it
// in selected-account.txt, and reports what its frames cost.
#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/probe_fixture.hpp"

namespace vessarin::app::testing {
namespace model_picker_gui_test {

class ModelPickerGui : public ProbeFixture {};

TEST_F(ModelPickerGui, FiveGroupsOfTwoHundredModels) {
  const stdfs::path config = home_.path() / "picker-config";
  stdfs::create_directories(config);
  const stdfs::path fixture = home_.path() / "picker.json";
  ASSERT_TRUE(fs::write_file_atomic(fixture, nlohmann::json{{"groups", 5},
                                                            {"models_per_group", 200},
                                                            {"config_dir", config.string()}}
                                                 .dump())
                  .ok());
  auto p = probe({"--scene", "model_picker", "--fixture", fixture.string(), "--hold"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->wait_for([](const auto& lines) {
    for (const auto& l : lines) {
      if (l.json.value("type", "") == "picker" && !l.json.value("selected", std::string()).empty()) return true;
    }
    return false;
  }, 30s)) << probe_lines_text(*p) << p->stderr_text();
  ASSERT_TRUE(p->wait_for_type("frame_ms", 30s)) << probe_lines_text(*p);
  const auto picks = p->of_type("picker");
  const auto& last = picks.back().json;
  EXPECT_EQ(last.value("groups", 0), 5);
  EXPECT_EQ(last.value("selected", std::string()), "acct-g0\tmodel-0-0");
  EXPECT_EQ(last.value("chip", std::string()), "Group 0 \u00b7 model-0-0");
  EXPECT_EQ(vessarin::testing::read_text(config / "selected-account.txt"), "acct-g0\tmodel-0-0");
  // The cost of a popup frame, for the record (the aim is under 1 ms).
  RecordProperty("popup_frame_ms", std::to_string(p->of_type("frame_ms").back().json.value("ms", 0.0)));
  p->command("close");
  EXPECT_TRUE(p->child().wait(15s));
}

}  // namespace model_picker_gui_test
}  // namespace vessarin::app::testing
