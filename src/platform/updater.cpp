#include "platform/updater.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/file_io.h"
#include "platform/json_nesting.h"
#include "platform/os_error.h"
#include "platform/process_end.h"

namespace quorvel {
namespace {

using Feed = nlohmann::json;

// Deeper text is refused before it is parsed: building and dumping such a
// value recurse once per level.
constexpr std::size_t kFeedNestingLimit = 512;
constexpr std::string_view kPackageName = "vessora-desktop";
// New names tried when a starting program removes the update file being made.
constexpr int kCreateAttempts = 16;

// The update files of this process that are not yet in place.
struct UnfinishedUpdates {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;
  bool ending = false;
};

UnfinishedUpdates& unfinished_updates() {
  // Never destroyed: read in the program's last moments.
  static auto* updates = new UnfinishedUpdates;
  return *updates;
}

std::string update_file_prefix(const std::filesystem::path& target) {
  return std::string(".").append(target.filename().string()).append(".update-");
}

Result<std::string> string_member(const Feed& object, const char* key, std::string_view where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return fail("the update feed has no text `" + std::string(key) + "` " + std::string(where));
  }
  return it->get<std::string>();
}

}  // namespace

std::string signed_version_comment(const SemVer& version) { return std::string(kPackageName) + " " + version.text(); }

Result<Updater> Updater::build(const UpdaterFacility& facility, const nlohmann::ordered_json& settings,
                               std::string_view running_version) {
  if (!settings.is_object()) return fail("the updater settings are not an object");
  auto endpoints = settings.find("endpoints");
  if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty()) {
    return fail("the updater settings name no endpoint");
  }
  Updater updater;
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return fail("an updater endpoint is not text");
    updater.endpoints_.push_back(endpoint.get<std::string>());
  }
  auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string()) return fail("the updater settings hold no public key");
  auto running = parse_semver(running_version);
  if (!running) return fail("the running version is unusable: " + running.error());
  updater.facility_ = facility;
  updater.pubkey_ = pubkey->get<std::string>();
  updater.running_ = std::move(*running);
  return updater;
}

Result<std::optional<UpdateOffer>> Updater::check() const {
  std::string last_error;
  for (const auto& url : endpoints_) {
    auto checked = check_endpoint(url);
    if (checked) return checked;
    last_error = std::move(checked.error());
  }
  return fail(last_error);
}

Result<std::optional<UpdateOffer>> Updater::check_endpoint(const std::string& url) const {
  auto response = http_get(url, facility_.network, facility_.feed_max_bytes);
  if (!response) return fail(response.error());
  if (response->status < 200 || response->status > 299) {
    return fail("Update feed request failed with status: " + std::to_string(response->status));
  }
  if (json_text_nests_deeper_than(response->body, kFeedNestingLimit)) {
    return fail("the update feed nests deeper than " + std::to_string(kFeedNestingLimit) + " levels");
  }
  const Feed feed = Feed::parse(response->body, nullptr, false);
  if (feed.is_discarded() || !feed.is_object()) return fail("the update feed is not a JSON object");
  auto version_text = string_member(feed, "version", "at its top");
  if (!version_text) return fail(version_text.error());
  auto version = parse_semver(*version_text);
  if (!version) return fail("the update feed's version is unusable: " + version.error());
  if (*version <= running_) return std::optional<UpdateOffer>();

  const std::string where = "for " + facility_.target;
  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object() || !platforms->contains(facility_.target) ||
      !(*platforms)[facility_.target].is_object()) {
    return fail("the update feed lists no package " + where);
  }
  const Feed& entry = (*platforms)[facility_.target];
  auto package_url = string_member(entry, "url", where);
  if (!package_url) return fail(package_url.error());
  auto signature_text = string_member(entry, "signature", where);
  if (!signature_text) return fail(signature_text.error());
  auto signature = parse_minisign_signature(*signature_text);
  if (!signature) return fail(signature.error());
  return std::optional(UpdateOffer{std::move(*version), std::move(*package_url), std::move(*signature)});
}

Status Updater::download_and_install(const UpdateOffer& update) const {
  // Checked first: with a key that cannot verify, nothing is worth fetching.
  auto key = parse_minisign_public_key(pubkey_);
  if (!key) {
    return fail("Cannot install the update: " + key.error() +
                "; this build must be given the public key that its updates are signed with");
  }
  if (facility_.executable.empty()) return fail("the program file to replace is unknown");
  auto response = http_get(update.url, facility_.network, facility_.package_max_bytes);
  if (!response) return fail(response.error());
  if (response->status < 200 || response->status > 299) {
    return fail("Download request failed with status: " + std::to_string(response->status));
  }
  if (auto verified = verify_minisign(*key, update.signature, response->body); !verified) return verified;
  // Only now is the comment known to come from the key holder.
  const std::string expected = signed_version_comment(update.version);
  if (update.signature.trusted_comment != expected) {
    return fail("the update package is signed for \"" + update.signature.trusted_comment + "\", not for \"" + expected +
                "\" as the feed claims");
  }
  return replace_executable(facility_.executable, response->body);
}

Status replace_executable(const std::filesystem::path& target, std::string_view content) {
  auto file = UpdateFile::create(target);
  if (!file) return fail("cannot install the update: " + file.error());
  if (auto placed = file->put_in_place(content); !placed) return fail("cannot install the update: " + placed.error());
  return {};
}

Result<UpdateFile> UpdateFile::create(const std::filesystem::path& target) {
  auto& updates = unfinished_updates();
  // Held until the file is on the list, so that the program's end cannot pass between.
  std::lock_guard lock(updates.mutex);
  if (updates.ending) return fail("the program is ending");
  // A starting program removes the update files that no process holds locked,
  // and a new file is made before it can be locked: it counts as made only
  // once it is locked and still stands under its name. A removal that came
  // between has taken it (or holds it to do so), and another name is tried.
  int error = 0;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string name = (target.parent_path() / (update_file_prefix(target) + "XXXXXX")).string();
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return fail(os_error_text(errno));
    const auto undo = [&](int failure) {
      fd.reset();
      ::unlink(name.c_str());
      return fail(os_error_text(failure));
    };
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) return undo(errno);
      error = errno;  // the one removing it holds it
      continue;
    }
    struct stat opened {
    }, named{};
    if (::fstat(fd.get(), &opened) != 0) return undo(errno);
    if (::lstat(name.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
      error = ENOENT;  // removed meanwhile; the name is no longer this file's
      continue;
    }
    // From here on the file is locked for as long as it stands under its name.
    if (::fchmod(fd.get(), 0755) != 0) return undo(errno);
    UniqueFd lock_holder(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock_holder) return undo(errno);
    updates.paths.push_back(name);
    mark_unfinished_file(name.c_str());

    UpdateFile file;
    file.target_ = target;
    file.path_ = std::move(name);
    file.fd_ = std::move(fd);
    file.lock_ = std::move(lock_holder);
    file.done_ = false;
    return file;
  }
  return fail(os_error_text(error));
}

UpdateFile::UpdateFile(UpdateFile&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      lock_(std::move(other.lock_)),
      done_(std::exchange(other.done_, true)) {}

UpdateFile::~UpdateFile() {
  if (done_) return;
  auto& updates = unfinished_updates();
  std::lock_guard lock(updates.mutex);
  std::erase(updates.paths, path_);
  unmark_unfinished_file(path_.c_str());
  fd_.reset();
  ::unlink(path_.c_str());
}

Status UpdateFile::put_in_place(std::string_view content) {
  if (done_) return fail("the update file is gone");
  auto replaced = replace_through(std::move(fd_), path_, target_, content);
  // Renamed, or removed by the failure: either way nothing is left to clean up.
  auto& updates = unfinished_updates();
  {
    std::lock_guard lock(updates.mutex);
    std::erase(updates.paths, path_);
    unmark_unfinished_file(path_.c_str());
  }
  done_ = true;
  lock_.reset();
  return replaced;
}

void remove_unfinished_update_files() {
  auto& updates = unfinished_updates();
  std::lock_guard lock(updates.mutex);
  updates.ending = true;
  for (const auto& path : updates.paths) {
    ::unlink(path.c_str());
    unmark_unfinished_file(path.c_str());
  }
  updates.paths.clear();
}

void remove_stale_update_files(const std::filesystem::path& target) {
  const std::string prefix = update_file_prefix(target);
  const std::filesystem::path parent = target.parent_path().empty() ? "." : target.parent_path();
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(parent.c_str()), ::closedir);
  if (!dir) return;
  const int dir_fd = ::dirfd(dir.get());
  constexpr size_t kRandomPart = 6;  // the XXXXXX of mkostemp
  for (;;) {
    // Best effort: what a failed read hides is removed at a later start.
    const dirent* entry = ::readdir(dir.get());
    if (!entry) return;
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kRandomPart) continue;
    UniqueFd fd(::openat(dir_fd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    // A program writing it holds the lock; one that crashed no longer does.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(dir_fd, entry->d_name, 0);
  }
}

}  // namespace quorvel
