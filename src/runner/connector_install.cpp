/*
 * Installs the Chrome native-messaging connector. It first checks the bundled Node, the connector
 * host script and the extension manifest, and that the manifest's key matches the built-in
 * extension key. It then writes a shell launcher under the runner root's config directory and a
 * host manifest under HOME that names that launcher. The launcher execs Node on the host script
 * with the root, service origin and device, plus whatever arguments Chrome adds. The manifest
 * allows only the connector extension's origin, and installation_json turns the result into an
 * object with a fixed key order.
 */
#include "runner/connector_install.h"

#include <cstdlib>
#include <system_error>

#include "config/origins.h"
#include "platform/file_io.h"
#include "platform/os_error.h"
#include "platform/platform_facts.h"
#include "platform/text.h"
#include "runner/bridge_process.h"

namespace quorvel {
namespace {

constexpr std::string_view kHostDescription = "Quorvel desktop Chrome connector";
constexpr std::string_view kLauncherFile = "quorvel-chrome-connector.sh";

// Fails unless the file is UTF-8 JSON whose top level is an object with a string key equal to the
// built-in extension key. A parse error returns its own text; every other mismatch gives the
// key-mismatch message.
Status check_extension_key(const std::filesystem::path& manifest_path) {
  const auto bytes = read_whole_file(manifest_path);
  if (!bytes) return fail(bytes.error());
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  Json manifest;
  try {
    manifest = Json::parse(*bytes);
  } catch (const Json::parse_error& error) {
    return fail(error.what());
  }
  if (!manifest.is_object()) return fail(std::string(kConnectorKeyMismatch));
  const auto key = manifest.find("key");
  if (key == manifest.end() || !key->is_string() || key->get_ref<const std::string&>() != CONNECTOR_EXTENSION_KEY) {
    return fail(std::string(kConnectorKeyMismatch));
  }
  return {};
}

}  // namespace

OrderedJson installation_json(const ConnectorInstallation& installation) {
  OrderedJson out = OrderedJson::object();
  out["extensionId"] = installation.extension_id;
  out["extensionDir"] = installation.extension_dir;
  out["nativeHostName"] = installation.native_host_name;
  out["nativeHostManifest"] = installation.native_host_manifest;
  return out;
}

// Builds home/host_dir/<native host name>.json. It is kept apart from the HOME lookup so the path
// can be built for any home.
std::filesystem::path native_host_manifest_path_under(std::string_view home, std::string_view host_dir) {
  return std::filesystem::path(home) / host_dir / (std::string(NATIVE_HOST_NAME) + ".json");
}

Result<std::filesystem::path> native_host_manifest_path() {
  const char* home = std::getenv("HOME");
  // An unset HOME fails; the value is otherwise used as given.
  if (!home) return fail(std::string(kHomeUnavailable));
  return native_host_manifest_path_under(home, kChromeHostDir);
}

std::filesystem::path native_host_launcher_path(const RunnerHost& host) {
  return host.runner_root / "config" / kLauncherFile;
}

// Escapes a path for use inside single quotes by turning each ' into '\'' (close, escaped quote,
// reopen), so /a/it's becomes /a/it'\''s; the caller adds the outer quotes.
std::string shell_single_quote(const std::filesystem::path& path) {
  const std::string text = path_text_lossy(path);
  std::string quoted;
  quoted.reserve(text.size());
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted;
}

std::string native_host_launcher_text(const RunnerHost& host) {
  std::string text = "#!/bin/sh\n";
  // "$@" forwards the arguments Chrome passes to the host, each kept as one word.
  text += "exec '" + shell_single_quote(host.node_binary) + "' '" + shell_single_quote(host.connector_host_script) +
          "' --root '" + shell_single_quote(host.runner_root) + "' --origin '" + std::string(SERVICE_ORIGIN) +
          "' --device '" + host.device_id + "' \"$@\"\n";
  return text;
}

Status write_native_host_launcher(const std::filesystem::path& script_path, const RunnerHost& host) {
  // Chrome runs this file: it is made anew with its bits set on the new file,
  // never written or made executable through whatever stood at its name.
  return replace_file(script_path, native_host_launcher_text(host), FileMode::exactly(0700));
}

std::string native_host_manifest_text(std::string_view launcher_path) {
  OrderedJson manifest = OrderedJson::object();
  manifest["allowed_origins"] = OrderedJson::array({"chrome-extension://" + std::string(CONNECTOR_EXTENSION_ID) + "/"});
  manifest["description"] = kHostDescription;
  manifest["name"] = NATIVE_HOST_NAME;
  manifest["path"] = launcher_path;
  manifest["type"] = "stdio";
  // Printed with a two-space indent; OrderedJson keeps the keys in the order they were set.
  return manifest.dump(2);
}

Result<ConnectorInstallation> install_chrome_connector(const RunnerHost& host) {
  if (auto s = require_bundled_file(host.node_binary, "Bundled Node runtime is missing"); !s) return fail(s.error());
  if (auto s = require_bundled_file(host.connector_host_script, "Chrome connector host is missing"); !s) {
    return fail(s.error());
  }
  const auto extension_manifest = host.extension_dir / "manifest.json";
  if (auto s = require_bundled_file(extension_manifest, "Chrome connector extension artifact is missing"); !s) {
    return fail(s.error());
  }
  // Checked before anything is written, so a mismatched artifact leaves no launcher or manifest
  // behind.
  if (auto s = check_extension_key(extension_manifest); !s) return fail(s.error());

  const auto manifest_path = native_host_manifest_path();
  if (!manifest_path) return fail(manifest_path.error());
  std::error_code error;
  std::filesystem::create_directories(manifest_path->parent_path(), error);
  if (error) return fail(os_error_text(error));

  const auto launcher_path = native_host_launcher_path(host);
  // The launcher is written before the manifest that names it, so the manifest never points at a
  // launcher that is not there yet.
  if (auto s = write_native_host_launcher(launcher_path, host); !s) return fail(s.error());
  const std::string& launcher_text = launcher_path.native();
  // The manifest must carry the launcher path byte for byte, so a path that is not valid UTF-8 is
  // refused rather than written lossily.
  if (!is_valid_utf8(launcher_text)) return fail("Chrome connector launcher path is not valid UTF-8");
  if (auto s = replace_file(*manifest_path, native_host_manifest_text(launcher_text)); !s) {
    return fail(s.error());
  }
  // The returned paths are lossy text for display; the manifest itself holds the exact launcher
  // path.
  return ConnectorInstallation{std::string(CONNECTOR_EXTENSION_ID), path_text_lossy(host.extension_dir),
                               std::string(NATIVE_HOST_NAME), path_text_lossy(*manifest_path)};
}

}  // namespace quorvel
