#include "main/describe_app.hpp"

#include "app_control/app_reference.hpp"

namespace vessarin::app {

namespace {

class ReferenceProvider final : public app_start::AppDescriptionProvider {
 public:
  std::string describe(std::optional<std::string_view> topic) const override {
    return reference_sections(capabilities_reference_document(), topic);
  }
};

}  // namespace

// The reference and its topic filter live with the DescribeApp tool in the
// engine, so headless runs answer the same text as the window.
std::string reference_sections(std::string_view document, std::optional<std::string_view> topic) {
  return app_control::reference_sections(document, topic);
}

std::string_view capabilities_reference_document() { return app_control::capabilities_reference_document(); }

std::shared_ptr<const app_start::AppDescriptionProvider> make_app_description_provider() {
  return std::make_shared<ReferenceProvider>();
}

}  // namespace vessarin::app
