// Start-up and memory of the program's window against a bare GTK4 + WebKitGTK
// window. Three sides take turns, run by run:
//   program        the program's own start-up (the code main() runs), on
//                  temporary directories and an empty resource directory;
//   bare launcher  a bare window showing the launcher page, its packed assets
//                  served over the local app protocol as the program does;
//   bare line      a bare window loading a one-line page.
// Each run starts a fresh process and times it from fork to the page's
// load-finished; then, once the page has been idle for a while, it sums VmRSS
// and PSS over the process and all its descendants (the WebKit processes), and
// ends the process with SIGTERM. Needs a display and a session bus:
//   dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" build/bench/bench_startup [rounds] [idle ms]

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "side_by_side.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  double rss_kb = 0;
  double pss_kb = 0;
  size_t processes = 0;
};

std::map<pid_t, std::vector<pid_t>> children_by_parent() {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state;
    pid_t parent;
    if (rest >> state >> parent) children[parent].push_back(std::stoi(name));
  }
  return children;
}

std::vector<pid_t> tree_of(pid_t root) {
  const auto children = children_by_parent();
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i) {
    if (auto found = children.find(tree[i]); found != children.end()) {
      tree.insert(tree.end(), found->second.begin(), found->second.end());
    }
  }
  return tree;
}

// The value in kB of the line `key` in a /proc file, 0 when absent.
double kb_of(const fs::path& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + key.size(), nullptr);
  }
  return 0;
}

bool alive(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// Starts `argv`, waits for its "loaded" line, lets it idle, measures its tree,
// then ends it and waits until the whole tree is gone.
Run run_once(const std::vector<std::string>& argv, std::chrono::milliseconds idle) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) std::exit(1);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string seen;
  Run run;
  pollfd wait_for{out[0], POLLIN, 0};
  while (seen.find("loaded\n") == std::string::npos) {
    if (poll(&wait_for, 1, 60000) <= 0) break;
    char buffer[256];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
  }
  const bool loaded = seen.find("loaded\n") != std::string::npos;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<pid_t> tree;
  if (loaded) {
    std::this_thread::sleep_for(idle);
    tree = tree_of(pid);
    for (const pid_t member : tree) {
      const std::string dir = "/proc/" + std::to_string(member);
      run.rss_kb += kb_of(dir + "/status", "VmRSS:");
      run.pss_kb += kb_of(dir + "/smaps_rollup", "Pss:");
    }
    run.processes = tree.size();
  }
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const pid_t member : tree) {
    while (member != pid && alive(member) && Clock::now() < deadline + std::chrono::seconds(5)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (member != pid && alive(member)) kill(member, SIGKILL);
  }
  close(out[0]);
  if (!loaded) {
    std::fprintf(stderr, "%s reported no load (is there a display and a session bus?)\n", argv[0].c_str());
    std::exit(1);
  }
  return run;
}

struct Side {
  Side(const char* name, std::vector<std::string> argv) : name(name), argv(std::move(argv)) {}

  const char* name;
  std::vector<std::string> argv;
  std::vector<double> seconds, rss_kb, pss_kb;
  size_t processes = 0;

  void once(std::chrono::milliseconds idle) {
    const Run run = run_once(argv, idle);
    seconds.push_back(run.seconds);
    rss_kb.push_back(run.rss_kb);
    pss_kb.push_back(run.pss_kb);
    processes = run.processes;
  }
};

void compare(const Side& a, const Side& b) {
  using quorvel::bench::paired;
  using quorvel::bench::print_comparison;
  const std::string title = std::string(a.name) + " / " + b.name;
  print_comparison("start-up to load-finished, " + title, a.name, b.name, paired(a.seconds, b.seconds));
  print_comparison("tree RSS when idle, " + title, a.name, b.name, paired(a.rss_kb, b.rss_kb), "MB", 1.0 / 1024);
  print_comparison("tree PSS when idle, " + title, a.name, b.name, paired(a.pss_kb, b.pss_kb), "MB", 1.0 / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t rounds = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 12;
  const std::chrono::milliseconds idle(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000);
  char name[] = "/tmp/quorvel-startup-bench-XXXXXX";
  if (!mkdtemp(name)) return 1;
  const fs::path root = name;
  fs::create_directories(root / "resources");
  // Every side keeps its web data under the same fresh root.
  setenv("XDG_DATA_HOME", (root / "xdg-data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root / "xdg-cache").c_str(), 1);

  Side program{"program", {QUORVEL_BENCH_PROGRAM, (root / "data").string(), (root / "resources").string()}};
  Side launcher{"bare launcher", {QUORVEL_BENCH_BARE, "launcher"}};
  Side line{"bare line", {QUORVEL_BENCH_BARE, "line"}};
  // One unmeasured run of each first: the disk cache, fontconfig's cache and
  // the web data directories are then warm for every measured run alike.
  for (Side* side : {&program, &launcher, &line}) run_once(side->argv, idle);

  quorvel::bench::rotate_turns(rounds,
                               {[&] { program.once(idle); }, [&] { launcher.once(idle); }, [&] { line.once(idle); }});
  std::printf(
      "rounds %zu, idle %lld ms before measuring memory; processes in the tree: program %zu, "
      "bare launcher %zu, bare line %zu\n",
      rounds, static_cast<long long>(idle.count()), program.processes, launcher.processes, line.processes);
  compare(program, line);
  compare(launcher, line);
  compare(program, launcher);
  std::error_code ignored;
  fs::remove_all(root, ignored);
}
