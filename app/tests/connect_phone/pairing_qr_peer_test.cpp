// The pairing QR's picture as a phone camera reads it: zbarimg decodes the
// rendered image back to the exact link.
#include "connect_phone/pairing_qr.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/peers.hpp"
#include "support/shell_output.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::connect_phone {
namespace {

TEST(PairingQrPeer, ZbarimgReadsTheLinkBack) {
  REQUIRE_PEER("zbarimg");
  vessarin::testing::TempDir dir("pairing-qr");
  const std::vector<std::string> links = {
      "https://pc.tailnet.example/?pair=0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a&host=Studio",
      "https://relay.example.com/?room=a%20b&key=K3y%2F&host=PC",
      "HTTPS://PC.EXAMPLE/0123456789",
  };
  for (std::size_t i = 0; i < links.size(); ++i) {
    const std::optional<QrModules> modules = encode_qr(links[i]);
    ASSERT_TRUE(modules);
    const std::filesystem::path png = dir.path() / ("qr" + std::to_string(i) + ".png");
    ASSERT_TRUE(ui::write_image_file(png, qr_picture(*modules)).ok());
    const std::string decoded =
        vessarin::testing::shell_output("zbarimg --raw -q '" + png.string() + "' 2>/dev/null");
    EXPECT_EQ(decoded, links[i] + "\n");
  }
}

}  // namespace
}  // namespace vessarin::connect_phone
