// Installing a 50 MB extension zip from the Extensions manager's Install zip:
// the dialog's answer comes from a stand-in chooser, the zip is opened, read
// and refused (a pack holds at most 2 MiB of files) by a job on the pool,
// and the frames around it only post the job and show its notice.
#include <array>
#include <cstdint>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "extension_dockable/extensions_feature.hpp"
#include "extension_dockable/extensions_manager.hpp"
#include "frame_stall/frame_stall.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "widgets/file_chooser.hpp"
#include "agent_panel/agent_panel.hpp"

namespace {

namespace stdfs = std::filesystem;

// Answers every dialog with one path.
class OneAnswerChooser final : public vessarin::widgets::FileChooser {
 public:
  // Takes the path by value and moves it in, so the chooser owns its answer and outlives the
  // caller's copy.
  explicit OneAnswerChooser(stdfs::path path) : path_(std::move(path)) {}
  // Reads neither the request nor the cancel flag and returns at once, so no time spent in a
  // dialog enters the measured frames.
  std::vector<stdfs::path> choose(const vessarin::widgets::FileChoiceRequest&, const vessarin::CancelFlag&) override {
    return {path_};
  }

 private:
  stdfs::path path_;
};

// Table-driven CRC-32 as zip uses it, with the register inverted before and after the loop; an
// empty string gives 0. The table is built on the first call and reused for the later entries.
std::uint32_t zip_crc32(const std::string& bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // Each step shifts out the low bit and folds in the reversed polynomial when that bit was
      // set. For i = 1 the eight steps give 0x77073096.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char b : bytes) c = table[(c ^ static_cast<std::uint8_t>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Zip fields are little-endian, so the low byte goes first whatever the host's order: 20 becomes
// 14 00 in hex.
void zip_put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4b 03 04, the "PK" mark that starts a
// local header.
void zip_put32(std::string& out, std::uint32_t v) {
  zip_put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  zip_put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A zip of stored entries: the manifest, then files of 512 KiB of random
// bytes until the whole is about 50 MB.
stdfs::path write_large_zip(const stdfs::path& folder) {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.emplace_back("extension.json", R"({"id":"com.example.large","name":"Large"})");
  // A fixed seed gives the same archive bytes on each run.
  std::mt19937 random(7);
  std::size_t total = 0;
  // Only the parts count towards the total. At 524,288 bytes each, the loop stops after 96 parts
  // with 50,331,648 bytes, so the zip has 97 entries with the manifest.
  for (int i = 0; total < 50'000'000; ++i) {
    std::string data(512 * 1024, '\0');
    for (char& c : data) c = static_cast<char>(random());
    total += data.size();
    entries.emplace_back("assets/part-" + std::to_string(i) + ".bin", std::move(data));
  }
  const stdfs::path path = folder / "large-extension.zip";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The central directory repeats each entry's facts and has to follow all the file data, so it is
  // gathered here while the entries are written.
  std::string central;
  // Where the next local header starts. At about 50 MB the offsets fit the 32-bit fields, so no
  // zip64 records are needed.
  std::uint32_t offset = 0;
  for (const auto& [name, data] : entries) {
    const std::uint32_t crc = zip_crc32(data);
    std::string local;
    zip_put32(local, 0x04034b50);
    zip_put16(local, 20);
    zip_put16(local, 0);
    zip_put16(local, 0);  // stored
    zip_put16(local, 0);
    zip_put16(local, 0);
    zip_put32(local, crc);
    // Compressed and uncompressed size are equal because the data is stored as it is.
    zip_put32(local, static_cast<std::uint32_t>(data.size()));
    zip_put32(local, static_cast<std::uint32_t>(data.size()));
    zip_put16(local, static_cast<std::uint16_t>(name.size()));
    zip_put16(local, 0);
    local += name;
    out << local << data;
    zip_put32(central, 0x02014b50);
    zip_put16(central, 20);
    zip_put16(central, 20);
    zip_put16(central, 0);
    zip_put16(central, 0);
    zip_put16(central, 0);
    zip_put16(central, 0);
    zip_put32(central, crc);
    zip_put32(central, static_cast<std::uint32_t>(data.size()));
    zip_put32(central, static_cast<std::uint32_t>(data.size()));
    zip_put16(central, static_cast<std::uint16_t>(name.size()));
    zip_put16(central, 0);
    zip_put16(central, 0);
    zip_put16(central, 0);
    zip_put16(central, 0);
    zip_put32(central, 0);
    // Points back at this entry's local header, so it must be written before the offset moves on.
    zip_put32(central, offset);
    central += name;
    // A local header is 30 bytes plus the name. The manifest takes 30 + 14 + 41 = 85 bytes, so the
    // second entry starts at 85.
    offset += static_cast<std::uint32_t>(local.size() + data.size());
  }
  std::string end;
  zip_put32(end, 0x06054b50);
  zip_put16(end, 0);
  zip_put16(end, 0);
  zip_put16(end, static_cast<std::uint16_t>(entries.size()));
  zip_put16(end, static_cast<std::uint16_t>(entries.size()));
  zip_put32(end, static_cast<std::uint32_t>(central.size()));
  // After the loop the offset is the size of all local entries, which is where the central
  // directory begins.
  zip_put32(end, offset);
  zip_put16(end, 0);
  out << central << end;
  return path;
}

// The zip is written once, before the frames, so making it is not measured. It must come after
// bench_home, which empties the folder it goes into.
void BM_FrameStallExtensionInstallLargeZip(benchmark::State& state) {
  const auto home = frame_stall::bench_home("vessarin-frame-stall-extension-zip");
  const stdfs::path zip = write_large_zip(home);
  frame_stall::FrameTimes times;
  for (auto _ : state) {
    frame_stall::FrameLoop loop;
    loop.project = home / "proj";
    loop.logic_pass = true;
    loop.max_frames = 3000;
    int answered_at = -1;
    bool asked = false;
    std::string notice;
    using vessarin::app::extension_dockable::ExtensionsFeature;
    loop.setup = [&](vessarin::app::App& app) {
      app.feature<ExtensionsFeature>().set_file_chooser(std::make_shared<OneAnswerChooser>(zip));
    };
    loop.before_frame = [&](vessarin::app::App& app, int frame) {
      ExtensionsFeature& ext = app.feature<ExtensionsFeature>();
      // Install zip pressed once the first scan has answered, late enough
      // that the App's first two frames (its start) fall outside the p99.
      if (!asked && frame >= 120 && !ext.manager_dialog_pending()) {
        // Stands for the button press: a frame result with only install_zip set, handed over as
        // the manager's window would.
        vessarin::app::extension_dockable::ExtensionManagerFrame install;
        install.buttons.install_zip = true;
        ext.apply_manager_requests(install);
        asked = true;
      }
    };
    loop.done = [&](vessarin::app::App& app, int frame) {
      if (asked && answered_at < 0 && !app.feature<ExtensionsFeature>().manager_dialog_pending()) {
        // Noted once, in the first frame after the press with no dialog pending; the notice is
        // copied because the App is gone when run_frames returns.
        answered_at = frame;
        const auto& line = app.agent_side().panel().notice();
        notice = line ? *line : std::string();
      }
      // The 150 further frames also lengthen the sample. A press at frame 120 gives at least 272
      // frames, and the p99 then reads index 268, leaving the three slowest out.
      return answered_at >= 0 && frame > answered_at + 150;
    };
    times = frame_stall::run_frames(loop);
    // The times count only if the zip was really refused; running out of frames or ending with
    // another notice marks the case as failed.
    if (answered_at < 0 || !notice.starts_with("Couldn't install zip: ")) {
      state.SkipWithError(("the install did not answer with its refusal: " + notice).c_str());
    }
  }
  frame_stall::report(state, times);
}
BENCHMARK(BM_FrameStallExtensionInstallLargeZip)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
