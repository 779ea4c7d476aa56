#pragma once

// The signed-update facility: reads a JSON feed, ranks its version against
// the running one, downloads the package for this build, checks its minisign
// signature and puts it in place of the program file.
//
// Feed: {"version": "0.3.0", "notes"?: "...", "pub_date"?: "...",
//        "platforms": {"linux-x86_64": {"signature": "<base64 .minisig>", "url": "https://..."}}}
//
// The feed itself is not signed, so the version it names is only believed
// when the package's signature says so too: the signed trusted comment must be
// signed_version_comment(version), or nothing is installed.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file_io.h"
#include "platform/http_get.h"
#include "platform/minisign.h"
#include "platform/platform_facts.h"
#include "platform/result.h"
#include "platform/semantic_version.h"

namespace quorvel {

// What start-up registers; every update command builds a new Updater from it
// and the configuration's updater settings.
struct UpdaterFacility {
  std::string target = std::string(kUpdateTarget);
  std::filesystem::path executable;  // the program file that an install replaces
  HttpLimits network;                // for the feed and the package alike
  std::size_t feed_max_bytes = std::size_t{1} << 20;
  std::size_t package_max_bytes = std::size_t{512} << 20;
};

// The trusted comment that a package for `version` is signed with:
// "vessora-desktop 0.3.0".
std::string signed_version_comment(const SemVer& version);

struct UpdateOffer {
  SemVer version;
  std::string url;
  MinisignSignature signature;
};

class Updater {
 public:
  // `settings` is {"endpoints": [url, ...], "pubkey": base64 of a minisign
  // public-key file}. Fails when they cannot be used for a check; the key is
  // not needed for one and is only read when an update is installed.
  static Result<Updater> build(const UpdaterFacility& facility, const nlohmann::ordered_json& settings,
                               std::string_view running_version);

  // Empty when the feed offers nothing above the running version. The
  // endpoints are asked in order; the last failure is reported.
  Result<std::optional<UpdateOffer>> check() const;

  // Refuses before downloading when the key is unusable, and replaces
  // nothing unless the package, its signature, the key and the version agree.
  Status download_and_install(const UpdateOffer& update) const;

 private:
  Result<std::optional<UpdateOffer>> check_endpoint(const std::string& url) const;

  UpdaterFacility facility_;
  std::vector<std::string> endpoints_;
  std::string pubkey_;
  SemVer running_;
};

// Writes `content` beside `target`, flushes it to disk, makes it executable
// and renames it over `target`, so the old file stays whole until the rename.
Status replace_executable(const std::filesystem::path& target, std::string_view content);

// The file an update is written to before it takes the program's place:
// .<name>.update-XXXXXX beside it, up to the size of a package, and locked by
// this process for as long as it stands under that name. One that the program
// does not get to put in place is removed when the handle drops, when the
// program ends (remove_unfinished_update_files) or, after a crash, at the
// next start (remove_stale_update_files).
class UpdateFile {
 public:
  // Fails once remove_unfinished_update_files() has run.
  static Result<UpdateFile> create(const std::filesystem::path& target);
  UpdateFile(UpdateFile&& other) noexcept;
  UpdateFile& operator=(UpdateFile&&) = delete;
  UpdateFile(const UpdateFile&) = delete;
  ~UpdateFile();

  const std::filesystem::path& path() const { return path_; }
  // Writes, flushes and renames it over the target; the file is gone after a failure.
  Status put_in_place(std::string_view content);

 private:
  UpdateFile() = default;
  std::filesystem::path target_;
  std::filesystem::path path_;
  UniqueFd fd_;
  // The same open file: holds the lock while fd_ is closed before the rename.
  UniqueFd lock_;
  bool done_ = true;
};

// Removes the update files of this process that were not put in place, and
// creates none from now on. For the program's last moments.
void remove_unfinished_update_files();
// Removes the update files beside `target` that no running process holds:
// what an update cut short by a crash left behind.
void remove_stale_update_files(const std::filesystem::path& target);

}  // namespace quorvel
