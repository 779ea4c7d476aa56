#pragma once

// Registers the Chrome connector: a launcher script under the runner's config
// directory and Chrome's native-messaging host manifest that names it.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/command.h"
#include "runner/runner_host.h"

namespace quorvel {

// A matching pair: Chrome derives the extension ID from the public key.
inline constexpr std::string_view CONNECTOR_EXTENSION_ID = "pofehjkcgipnbdffokighopppilkpbhp";
inline constexpr std::string_view CONNECTOR_EXTENSION_KEY =
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAyRQ58Azb0Yrdqd8iWg1aLbS+"
    "eWo7mKEpyI3EBcYGeWjdvldrrSXbFs6DidFxjW2fBosy34O+6FIPJJJRY8zfxu4c6R/"
    "9sj9uCvR3w+8yKPZqWb2i9Aw+OmFtEszIu5TfP6v47j+cFxsI+VzZPd3oS6ge2Hoet2+vJh7IacImOjdLUUnr4P/"
    "lX1GffF1pYg+ufuAYh2A+oGvyhTn+OjXnkfGl7XI+wTjQxG77UkdgO2ZMRvCTgm6GkNeWXlhhYtgcCoYORVykMs176wHN0f1K+4Xw2/"
    "kWznShDKH5p3EMcKHCzW9SYP+SWSW1+0eA1RSoPoLZsyhjGFYt8g3w4mZrXQIDAQAB";
inline constexpr std::string_view NATIVE_HOST_NAME = "com.quorvel.desktop.connector";

inline constexpr std::string_view kConnectorKeyMismatch =
    "Chrome connector extension key does not match the registered extension ID";
inline constexpr std::string_view kHomeUnavailable = "Home directory is unavailable";

struct ConnectorInstallation {
  std::string extension_id;
  std::string extension_dir;
  std::string native_host_name;
  std::string native_host_manifest;
};

// Members in declared order.
OrderedJson installation_json(const ConnectorInstallation& installation);

// HOME joined with Chrome's host folder and the manifest file name; HOME is used unchanged.
Result<std::filesystem::path> native_host_manifest_path();
std::filesystem::path native_host_manifest_path_under(std::string_view home, std::string_view host_dir);

std::filesystem::path native_host_launcher_path(const RunnerHost& host);
// For use between single quotes in a sh script.
std::string shell_single_quote(const std::filesystem::path& path);
std::string native_host_launcher_text(const RunnerHost& host);
Status write_native_host_launcher(const std::filesystem::path& script_path, const RunnerHost& host);
// Pretty-printed, no final newline.
std::string native_host_manifest_text(std::string_view launcher_path);

// Blocking; checks the shipped pieces and the extension key, then rewrites both files.
Result<ConnectorInstallation> install_chrome_connector(const RunnerHost& host);

}  // namespace quorvel
