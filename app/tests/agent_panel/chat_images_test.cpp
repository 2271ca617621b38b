/*
 * Checks how images carried as data URLs become decoded pixels and then textures, and what happens
 * to input that cannot be decoded. The helpers build input in memory: a complete PNG, a PNG that
 * is only a header, and the data URL around either. The decode tests call the free functions
 * directly, while the texture tests pass a recording loader, so no graphics device is needed and
 * each upload request can be counted. Names follow an image's position in the list, which the last
 * two tests pin down for drafts and saved entries.
 */
#include "chat_parts/chat_images.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/encoding.hpp"

namespace vessarin::agent_panel {
namespace {

namespace stdfs = std::filesystem;

// Goes through a file because the writer takes a path. The process id keeps parallel test
// processes apart, and the file is removed before returning, so the next call can reuse the name.
std::string png_bytes(int w, int h) {
  ui::RgbaImage img;
  img.width = w;
  img.height = h;
  img.pixels.assign(static_cast<std::size_t>(w) * h * 4, 200);
  const stdfs::path path =
      stdfs::temp_directory_path() / ("vessarin-chat-image-" + std::to_string(::getpid()) + ".png");
  EXPECT_TRUE(ui::write_image_file(path, img).ok());
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  stdfs::remove(path);
  return ss.str();
}

std::string data_url(const std::string& bytes, const char* mime = "image/png") {
  return std::string("data:") + mime + ";base64," + encoding::base64_encode(bytes);
}

// A PNG that declares `w` x `h` pixels in its header and carries no pixels.
std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  auto be32 = [&](std::uint32_t v) {
    // Highest byte first, as PNG stores its integers: 9000 goes out as 00 00 23 28.
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  be32(13);
  s += "IHDR";
  be32(w);
  be32(h);
  // The length is given because the bytes include zeros, at which a plain C string would end.
  s += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  be32(0);                                       // CRC (not checked by the header read)
  return s;
}

// The loader captures this object's address, so a Loads must outlive the textures built with it;
// the tests declare it first.
struct Loads {
  std::vector<std::string> names;
  ChatImageTextures::Loader loader() {
    return [this](std::string_view name, const ui::RgbaImage& image) -> std::optional<ui::Texture> {
      names.emplace_back(name);
      return ui::Texture(ui::TextureHandle{nullptr, image.width, image.height, std::string(name)});
    };
  }
};

TEST(DataUrlImages, DecodeOrRefuse) {
  const std::string png = png_bytes(3, 2);
  auto image = decode_data_url_image(data_url(png));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  // The part before the comma is not looked at.
  EXPECT_TRUE(decode_data_url_image("whatever," + encoding::base64_encode(png)));

  struct Case {
    const char* what;
    std::string url;
  } bad[] = {
      {"no comma", "data:image/png;base64"},
      {"invalid Base64", "data:image/png;base64,!!!!"},
      {"not an image", data_url("hello, world")},
      {"truncated PNG", data_url(png.substr(0, png.size() / 2))},
      {"30000 x 30000 header", data_url(png_header_only(30000, 30000))},
      {"empty payload", "data:image/png;base64,"},
  };
  for (const auto& c : bad) EXPECT_FALSE(decode_data_url_image(c.url)) << c.what;
}

TEST(DataUrlImages, OversizedHeadersAreRefusedBeforeDecoding) {
  // 81 megapixels: a size the decoder would try to allocate for.
  const std::string header = png_header_only(9000, 9000);
  auto size = image_header_size({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first, 9000);
  EXPECT_GT(static_cast<std::uint64_t>(size->first) * size->second, kMaxImagePixels);
  EXPECT_FALSE(decode_data_url_image(data_url(header)));
  // 8000 x 8000 is within the limit: the header is read, the missing pixels
  // then make the decode fail.
  const std::string within = png_header_only(8000, 8000);
  EXPECT_TRUE(image_header_size({reinterpret_cast<const std::uint8_t*>(within.data()), within.size()}));
  EXPECT_FALSE(decode_data_url_image(data_url(within)));
}

TEST(ChatImageTextures, NamesKeepTheirPositionsAndTexturesAreCachedByUrl) {
  Loads loads;
  ChatImageTextures textures(loads.loader());
  const std::string good = data_url(png_bytes(2, 2));
  // The undecodable first URL yields no image but still uses up position 1, so the two good ones
  // become 2 and 3.
  auto images = textures.images_from_data_urls({"no comma", good, good});
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].name, "image 2");
  EXPECT_EQ(images[1].name, "image 3");
  EXPECT_EQ(images[0].data_url, good);
  EXPECT_EQ(images[0].texture.width, 2);
  // One texture per data URL, named after the first use.
  EXPECT_EQ(loads.names, (std::vector<std::string>{"draft-attach-image 2-1"}));
  EXPECT_EQ(textures.size(), 1u);

  // Already decoded images are handed back unchanged.
  std::vector<ImageAttachment> decoded = {ImageAttachment{{}, "data:x,AA", "mine"}};
  // With decoded images passed in, the URL list does not decide the result: the name stays "mine"
  // instead of becoming "image 1".
  auto same = textures.images_from_data_urls({good}, decoded);
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].name, "mine");
}

TEST(ChatImageTextures, SavedEntryImagesComeBackNamedByPosition) {
  Loads loads;
  ChatImageTextures textures(loads.loader());
  // The number 5 is not a string and takes no position, so the PNG after it is image 1.
  auto entry = sessions::transcript_entry_from_json(Json::parse(
      R"({"role":"user","images":[5,")" + data_url(png_bytes(1, 1)) + R"(","no comma"]})"));
  ASSERT_TRUE(entry);
  auto images = textures.entry_images(entry->images);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].name, "image 1");

  // Here the bad item is a string, so it does hold position 1 and the PNG becomes image 2.
  auto second = sessions::transcript_entry_from_json(Json::parse(
      R"({"role":"note","images":["no comma",")" + data_url(png_bytes(1, 1)) + R"("]})"));
  ASSERT_TRUE(second);
  images = textures.entry_images(second->images);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].name, "image 2");
}

}  // namespace
}  // namespace vessarin::agent_panel
