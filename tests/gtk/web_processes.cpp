#include "web_processes.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "shell_harness.h"

namespace quorvel::gtk::testing {
namespace {

namespace fs = std::filesystem;

struct ProcessEntry {
  pid_t parent = 0;
  std::string name;
  unsigned long long started = 0;  // clock ticks after boot
};

unsigned long long start_time(const fs::path& process) {
  std::ifstream stat(process / "stat");
  std::string line;
  std::getline(stat, line);
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(line.substr(name_end + 1));
  std::string field;
  // The start time is the 22nd field, the 20th after the name.
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  try {
    return std::stoull(field);
  } catch (...) {
    return 0;
  }
}

std::map<pid_t, ProcessEntry> processes() {
  std::map<pid_t, ProcessEntry> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    ProcessEntry process;
    for (std::string line; std::getline(status, line);) {
      std::istringstream fields(line);
      std::string key;
      fields >> key;
      if (key == "Name:") fields >> process.name;
      if (key == "PPid:") fields >> process.parent;
    }
    process.started = start_time(entry.path());
    found[std::stoi(name)] = process;
  }
  return found;
}

// Whether the page answers a trivial script within `limit`. An answer that
// comes later lands in a flag nobody reads any more.
bool answers_within(WebKitWebView* view, std::chrono::milliseconds limit) {
  auto answered = std::make_shared<bool>(false);
  webkit_web_view_evaluate_javascript(
      view, "1", -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<bool>> flag(static_cast<std::shared_ptr<bool>*>(data));
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
          g_object_unref(value);
          **flag = true;
        }
      },
      new std::shared_ptr<bool>(answered));
  return wait_until([&] { return *answered; }, limit);
}

// Stops the processes given while alive, and lets them go on after.
class Stopped {
 public:
  explicit Stopped(std::vector<pid_t> pids) : pids_(std::move(pids)) {
    for (const pid_t pid : pids_) ::kill(pid, SIGSTOP);
  }
  ~Stopped() {
    for (const pid_t pid : pids_) ::kill(pid, SIGCONT);
  }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;

 private:
  std::vector<pid_t> pids_;
};

}  // namespace

std::vector<pid_t> web_processes() {
  const auto all = processes();
  std::vector<pid_t> found;
  for (const auto& [pid, process] : all) {
    if (process.name.rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t up = process.parent; up > 1 && all.contains(up); up = all.at(up).parent) {
      if (up == ::getpid()) {
        found.push_back(pid);
        break;
      }
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [&](pid_t a, pid_t b) { return all.at(a).started > all.at(b).started; });
  return found;
}

pid_t web_process_of(WebKitWebView* view) {
  // A wrong guess costs the whole wait, so the newest processes, those of the
  // pages loaded last, are tried first; a page busy elsewhere may answer
  // late, and a second round waits longer.
  for (const auto limit : {std::chrono::milliseconds(1000), std::chrono::milliseconds(8000)}) {
    const auto all = web_processes();
    for (const pid_t candidate : all) {
      std::vector<pid_t> others;
      for (const pid_t pid : all) {
        if (pid != candidate) others.push_back(pid);
      }
      Stopped stopped(std::move(others));
      if (answers_within(view, limit)) return candidate;
    }
  }
  return 0;
}

bool kill_web_process_of(WebKitWebView* view) {
  const pid_t pid = web_process_of(view);
  return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

}  // namespace quorvel::gtk::testing
