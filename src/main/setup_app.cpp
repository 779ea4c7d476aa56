#include "main/setup_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/private_dir.h"
#include "platform/text.h"
#include "runner/identifier_rules.h"
#include "runner/runner_host.h"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// A failure names the file it is about: the texts alone do not tell which of
// the files made at start stood in the way.
std::string about(const fs::path& path, std::string_view text) {
  return path_text_one_line(path) + ": " + std::string(text);
}

Status create_dir(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) return fail(about(dir, os_error_text(error)));
  // create_directories reports success for an existing non-directory on some paths.
  if (!fs::is_directory(dir, error)) return fail(about(dir, os_error_text(ENOTDIR)));
  return {};
}

std::string hex(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits.insert(digits.begin(), "0123456789abcdef"[static_cast<unsigned>(value & 0xF)]);
    value >>= 4;
  }
  return digits;
}

Result<std::string> read_or_create_device_id(const fs::path& file, const SetupEnvironment& environment) {
  // Whatever stands at the name is answered at once: a pipe is not waited on,
  // and a device or a large file is not read beyond the bound.
  auto content = read_regular_file(file, {.max_bytes = kDeviceIdFileMaxBytes, .follow_links = true});
  if (content) {
    if (!is_valid_utf8(*content)) return fail(about(file, "stream did not contain valid UTF-8"));
    auto id = validate_runner_id(trim_unicode_whitespace(*content));
    if (!id) return fail(about(file, id.error()));
    return id;
  }
  if (content.error() != ENOENT) return fail(about(file, os_error_text(content.error())));
  auto nanos = environment.now_nanos();
  if (!nanos) return fail(nanos.error());
  std::string id = format_device_id(*nanos, environment.process_id());
  // Made complete beside its place and renamed there: a start cut short leaves
  // no file or the whole identifier, never an empty one that would stop every
  // later start, and a link found at the name is replaced, not followed.
  if (auto written = replace_file(file, id); !written) return fail(about(file, written.error()));
  return id;
}

}  // namespace

SetupEnvironment system_setup_environment() {
  return {
      []() -> Result<unsigned __int128> {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        if (since.count() < 0) return fail("second time provided was later than self");
        return static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
      },
      [] { return static_cast<uint32_t>(::getpid()); },
  };
}

std::string format_device_id(unsigned __int128 nanos, uint32_t pid) { return "device-" + hex(nanos) + "-" + hex(pid); }

Status setup_app(App& app, const SetupEnvironment& environment) {
  auto data = app.app_data_dir();
  if (!data) return fail(data.error());
  // It holds the session cookies and the device identifier; its subdirectories
  // keep the usual mode, as nobody else can reach them.
  if (auto made = create_private_dir(*data); !made) return fail(about(*data, made.error()));
  for (const char* name : {"profiles", "jobs", "logs", "cache"}) {
    if (auto made = create_dir(*data / name); !made) return made;
  }
  data = app.app_data_dir();
  if (!data) return fail(data.error());
  const fs::path runner_root = *data / "runner";
  const fs::path browsers_dir = runner_root / "browser-cache";
  const fs::path config_dir = runner_root / "config";
  if (auto made = create_dir(config_dir); !made) return made;
  if (auto made = create_dir(browsers_dir); !made) return made;

  auto resources = app.resource_dir();
  if (!resources) return fail(resources.error());
  RunnerPaths paths{
      runner_root,
      browsers_dir,
      *resources / "runner" / "node",
      *resources / "runner" / "server" / "executor" / "desktop-bridge.mjs",
      *resources / "runner" / "server" / "executor" / "chrome-extension-host.mjs",
      *resources / "chrome-extension",
      *resources / "runner" / "node_modules" / "playwright" / "cli.js",
  };
  auto device_id = read_or_create_device_id(config_dir / "device-id", environment);
  if (!device_id) return fail(device_id.error());
  app.manage(std::make_shared<RunnerHost>(std::move(paths), std::move(*device_id)));
  return {};
}

}  // namespace quorvel
