/*
 * Replaces the installed program with a stored package, run from the updater's own process.
 * run_updater parses the command line and calls apply_package, which waits, verifies, unpacks into
 * a staging folder and swaps folders by rename. The current folder is left alone until staging is
 * complete. Failures before or during the swap leave through one lambda that cleans up, logs and
 * starts the program again.
 */
#include "update/apply.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "archive/zip_reader.hpp"
#include "platform/process.hpp"
#include "platform/restarter.hpp"
#include "update/update_framework.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"
#include "util/unique_fd.hpp"

namespace vessarin::update {

namespace stdfs = std::filesystem;

namespace {

Error io_error(const std::string& what, int e) { return Error(ErrorKind::Io, what + ": " + std::strerror(e), e); }

// Checks the process before the time, so one that has already ended costs no sleep. The deadline
// uses the monotonic clock, which changes to the wall clock do not move.
void wait_for_exit(std::uint32_t pid, const ApplyDeps& deps) {
  if (pid == 0) return;
  const Clock& clock = deps.clock != nullptr ? *deps.clock : system_clock();
  auto alive = deps.process_alive ? deps.process_alive : [](int p) { return platform::process_alive(p); };
  // As the restarter: bounded, then on regardless (a program that hangs on
  // its way out must not hold the update back for ever).
  const std::int64_t deadline = clock.monotonic_ms() + platform::kRestarterWaitLimitMs;
  while (alive(static_cast<int>(pid)) && clock.monotonic_ms() < deadline) clock.sleep_ms(platform::kRestarterPollMs);
}

Status start_program(const stdfs::path& program) {
  Result<int> started = platform::spawn_detached({program.string()}, program.parent_path());
  if (!started) return started.error();
  return {};
}

// Logs only the package's file name, and takes the time from the system clock even when deps
// supplies another clock.
Status log_failure(const stdfs::path& root, const ApplyArgs& args, const std::string& message) {
  const std::string line =
      timefmt::rfc3339_s(system_clock().now_ms()) + " apply " + args.package.filename().string() + " failed: " + message;
  return fs::append_line(root / "update.log", line);
}

// Writes one file entry. total is shared by all entries of a package and grows with each piece,
// while written starts at 0 for each entry.
Status write_entry(const archive::ZipReader& zip, std::size_t index, const archive::ZipEntry& entry,
                   const stdfs::path& target, std::uint64_t& total) {
  // One execute bit for owner, group or others is enough: 0750 becomes 0755 and 0640 becomes 0644.
  // An entry without a Unix mode is not executable.
  const bool executable = entry.unix_mode && (*entry.unix_mode & 0111) != 0;
  // O_EXCL makes a second entry of the same name fail instead of overwriting the first, and a link
  // already at the target is not written through.
  UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644));
  if (!fd) return io_error("Cannot write " + target.string(), errno);
  std::uint64_t written = 0;
  Result<std::uint64_t> read = zip.read(index, [&](std::string_view piece) -> Status {
    written += piece.size();
    total += piece.size();
    // Both limits count the bytes really inflated and are tested before the write, so the piece
    // that crosses a limit never reaches the disk.
    if (written > entry.declared_size) {
      return Error(ErrorKind::InvalidData, "The update package's entry " + entry.name + " holds more than it declares.");
    }
    if (total > kMaxUnpackedBytes) {
      return Error(ErrorKind::InvalidData, "The update package unpacks to more than " +
                                               std::to_string(kMaxUnpackedBytes) + " bytes.");
    }
    if (const int e = fs::write_all(fd.get(), piece); e != 0) return io_error("Cannot write " + target.string(), e);
    return {};
  });
  if (!read) return read.error();
  // The mode given at creation is narrowed by the umask; the package's
  // execute bits are what the program needs.
  if (::fchmod(fd.get(), executable ? 0755 : 0644) != 0) return io_error("Cannot write " + target.string(), errno);
  return {};
}

}  // namespace

// Flags may come in any order, and a repeated flag keeps its last value.
Result<ApplyArgs> parse_apply_args(const std::vector<std::string>& args) {
  if (args.empty() || args.front() != "apply") return Error(ErrorKind::InvalidInput, "the command must be apply");
  ApplyArgs out;
  bool have_package = false, have_pid = false, have_root = false, have_dir = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // The next argument is taken as the value whatever it looks like, so "--package --root" sets
    // the package to "--root".
    if (i + 1 >= args.size()) return Error(ErrorKind::InvalidInput, flag + " needs a value");
    const std::string& value = args[++i];
    if (flag == "--package") {
      out.package = value;
      have_package = true;
    } else if (flag == "--waitPid") {
      out.wait_pid = platform::parse_wait_pid(value);
      // A result of 0 is accepted only for the text "0"; otherwise a bad number would pass as
      // "wait for nothing".
      if (out.wait_pid == 0 && value != "0") return Error(ErrorKind::InvalidInput, "--waitPid takes a process id");
      have_pid = true;
    } else if (flag == "--root") {
      out.root = value;
      have_root = true;
    } else if (flag == "--packageDir") {
      out.package_dir = value;
      have_dir = true;
    } else {
      return Error(ErrorKind::InvalidInput, "unknown flag " + flag);
    }
  }
  // Presence is tracked apart from the values, because a process id of 0 is a valid choice and
  // looks the same as the default.
  if (!have_package || !have_pid || !have_root || !have_dir) {
    return Error(ErrorKind::InvalidInput, "apply needs --package, --waitPid, --root and --packageDir");
  }
  return out;
}

// Stops at the first bad entry and leaves what it has written so far; apply_package removes the
// folder.
Status unpack_package(const stdfs::path& zip_path, const stdfs::path& into) {
  Result<archive::ZipReader> zip = archive::ZipReader::open(zip_path);
  if (!zip) return zip.error();
  std::error_code ec;
  // Creates one level only, so the parent must exist. A folder that is already there is no error
  // here, which is why apply_package clears it first.
  stdfs::create_directory(into, ec);
  if (ec) return Error(ErrorKind::Io, "Cannot create " + into.string() + ": " + ec.message());
  std::uint64_t total = 0;
  for (std::size_t index = 0; index < zip->size(); ++index) {
    Result<archive::ZipEntry> entry = zip->entry(index);
    if (!entry) return entry.error();
    const std::string& name = entry->name;
    if (name.empty() || archive::unsafe_entry_name(name) || name.find('\\') != std::string::npos) {
      return Error(ErrorKind::InvalidData, "The update package holds an unsafe path: " + name);
    }
    if (entry->kind == archive::ZipEntryKind::Link) {
      return Error(ErrorKind::InvalidData, "The update package holds a link: " + name);
    }
    // A second check on the joined path, independent of the name test above. Normalising works on
    // the text alone and does not look at the disk.
    const stdfs::path target = (into / name).lexically_normal();
    if (!fs::path_within(into, target)) {
      return Error(ErrorKind::InvalidData, "The update package holds an unsafe path: " + name);
    }
    if (entry->kind == archive::ZipEntryKind::Folder) {
      stdfs::create_directories(target, ec);
      if (ec) return Error(ErrorKind::Io, "Cannot create " + target.string() + ": " + ec.message());
      continue;
    }
    // An archive need not list its folders, so a file's parents are created as needed.
    stdfs::create_directories(target.parent_path(), ec);
    if (ec) return Error(ErrorKind::Io, "Cannot create " + target.parent_path().string() + ": " + ec.message());
    if (Status written = write_entry(*zip, index, *entry, target, total); !written) return written;
  }
  // One sync of the unpacked tree before it is swapped in: a crash after
  // the rename must not leave empty files in current.
  UniqueFd dir(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::syncfs(dir.get());
  return {};
}

Result<std::string> apply_package(const ApplyArgs& args, std::string_view public_key, const ApplyDeps& deps) {
  // Comes before everything else because the failure path starts the program too, and the old
  // process should have had its time to end by then.
  wait_for_exit(args.wait_pid, deps);
  const InstallLayout layout{args.root};
  const stdfs::path current = layout.current();
  const stdfs::path previous = args.root / "previous";
  auto start = deps.start ? deps.start : start_program;

  // The package must lie directly in the folder given, and that folder must be the root's packages
  // folder. The paths are compared as text, so a relative spelling of an absolute path does not
  // match.
  const bool in_package_dir = args.package.parent_path().lexically_normal() == args.package_dir.lexically_normal() &&
                              args.package_dir.lexically_normal() == layout.packages().lexically_normal();
  // An empty staging path means nothing was unpacked yet. Errors during the cleanup are dropped,
  // so the caller gets the first cause.
  auto fail = [&](const Error& error, const stdfs::path& staging) -> Result<std::string> {
    std::error_code ec;
    if (!staging.empty()) stdfs::remove_all(staging, ec);
    // Set aside, so the next start of the program does not hand over the
    // same package again and again; only a file of the packages folder.
    if (in_package_dir && stdfs::is_regular_file(stdfs::symlink_status(args.package, ec))) {
      stdfs::rename(args.package, args.package.string() + ".refused", ec);
    }
    (void)log_failure(args.root, args, error.message);
    (void)start(layout.program());
    return error;
  };

  if (!in_package_dir) {
    return fail(Error(ErrorKind::InvalidInput, "The package " + args.package.string() + " is not in " +
                                                   layout.packages().string() + "."),
                {});
  }
  if (public_key.empty()) return fail(Error(ErrorKind::NotFound, std::string(kNoKeyText)), {});
  Result<TrustedKey> key = decode_trusted_key(public_key);
  if (!key) return fail(key.error(), {});
  Result<FeedOffer> offer = verify_stored_package(*key, args.package);
  if (!offer) return fail(offer.error(), {});
  const stdfs::path staging = args.root / ("staging-" + offer->version);
  std::error_code ec;
  // A run that was cut short may have left this folder behind; its files would make the exclusive
  // creates in write_entry fail.
  stdfs::remove_all(staging, ec);
  if (Status unpacked = unpack_package(args.package, staging); !unpacked) return fail(unpacked.error(), staging);
  const stdfs::path program = staging / "bin" / std::string(kProgram);
  // Tested while still in staging, so a package without the program never replaces a working
  // install. A link does not count as a regular file.
  if (!stdfs::is_regular_file(stdfs::symlink_status(program, ec))) {
    return fail(Error(ErrorKind::InvalidData, "The update package has no bin/" + std::string(kProgram) + "."), staging);
  }
  fs::WriteOptions version_options;
  // Written into staging, so the version text moves into place together with the program it
  // describes.
  if (Status written = fs::write_file_atomic(staging / "VERSION", offer->version + "\n", version_options); !written) {
    return fail(written.error(), staging);
  }
  // A folder cannot be renamed onto one that has content, so the older copy has to go first. A
  // missing folder is no error for remove_all.
  stdfs::remove_all(previous, ec);
  if (ec) return fail(Error(ErrorKind::Io, "Cannot remove " + previous.string() + ": " + ec.message()), staging);
  // Between this rename and the next there is no current folder. If this one fails, current is
  // still where it was.
  stdfs::rename(current, previous, ec);
  if (ec) return fail(Error(ErrorKind::Io, "Cannot move " + current.string() + " aside: " + ec.message()), staging);
  stdfs::rename(staging, current, ec);
  if (ec) {
    const std::string why = ec.message();
    // The undo has its own error code, and the message is copied before it, so the report gives
    // the reason for the failed swap. The undo also has to run before fail starts the program.
    std::error_code undo;
    stdfs::rename(previous, current, undo);
    return fail(Error(ErrorKind::Io, "Cannot move " + staging.string() + " into place: " + why), staging);
  }
  // Does not go through fail: the new version is already in place, so there is no staging to
  // remove and the package is not marked as refused.
  if (Status started = start(layout.program()); !started) {
    (void)log_failure(args.root, args, "installed " + offer->version + " but cannot start it: " +
                                           started.error().message);
    return started.error();
  }
  return offer->version;
}

int run_updater(const std::vector<std::string>& args) {
  Result<ApplyArgs> parsed = parse_apply_args(args);
  // Without parsed arguments there is no root to log under, so this error goes to stderr only.
  if (!parsed) {
    std::fprintf(stderr, "vessarin-update: %s\n%s", parsed.error().message.c_str(), kUpdaterUsage);
    return 2;
  }
  Result<std::string> installed = apply_package(*parsed, update_sources_from_build().public_key);
  if (!installed) {
    std::fprintf(stderr, "vessarin-update: %s\n", installed.error().message.c_str());
    return 1;
  }
  std::fprintf(stderr, "vessarin-update: installed %s\n", installed->c_str());
  return 0;
}

}  // namespace vessarin::update
