// "list" against its floor: reading each note file with read() and parsing it
// once with the JSON library, the two sides taking turns. Time at 10, 100 and
// 1,000 small notes and at 200 notes of 1 MB; peak memory (VmHWM) over what
// the process held before, each side measured in a fresh child process so
// that one side's high-water mark never hides the other's.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "main/commands/feedback_note.h"
#include "note_folder.h"
#include "side_by_side.h"
#include "support/fake_shell.h"
#include "support/process_status.h"

namespace {

using namespace quorvel;
using namespace quorvel::bench;

// The calling page, made before anything is measured.
struct Caller {
  explicit Caller(const std::filesystem::path& root) {
    app->set_data_dir(root);
    launcher = app->add_webview("launcher", "launcher", "quorvel://localhost/index.html");
  }
  std::shared_ptr<testing::FakeApp> app = testing::FakeApp::create();
  std::shared_ptr<testing::FakeWebView> launcher;
};

// The answer's length, as the page gets it.
size_t run_list(const Caller& caller) {
  auto answer = feedback_note(*caller.launcher, *caller.app, "list", std::nullopt, std::nullopt, std::nullopt);
  if (!answer) {
    std::fprintf(stderr, "list failed: %s\n", answer.error().c_str());
    std::exit(1);
  }
  return answer->text.size();
}

// The floor: one read() of each file into a string of its size, one parse.
size_t run_floor(const std::filesystem::path& root) {
  size_t members = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root / "feedback")) {
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    ::fstat(fd, &info);
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(fd);
    members += nlohmann::json::parse(text).size();
  }
  return members;
}

int child(const std::string& side, const std::filesystem::path& root) {
  const Caller caller(root);
  const size_t before = quorvel::testing::process_status_bytes("VmRSS");
  const size_t answer = side == "list" ? run_list(caller) : (run_floor(root), 0);
  std::printf("%zu %zu\n", quorvel::testing::process_status_bytes("VmHWM") - before, answer);
  return 0;
}

struct ChildResult {
  double extra = 0;
  double answer = 0;
};

ChildResult in_child(const std::string& side, const std::filesystem::path& root) {
  static const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "'" + self + "' --child " + side + " '" + root.string() + "'";
  FILE* out = ::popen(command.c_str(), "r");
  ChildResult result;
  unsigned long long extra = 0, answer = 0;
  if (!out || std::fscanf(out, "%llu %llu", &extra, &answer) != 2) {
    std::fprintf(stderr, "child %s failed\n", side.c_str());
    std::exit(1);
  }
  ::pclose(out);
  result.extra = static_cast<double>(extra);
  result.answer = static_cast<double>(answer);
  return result;
}

void compare_time(const std::string& name, size_t count, size_t image_bytes, size_t pairs) {
  const auto root = make_note_folder(name, count, image_bytes);
  const Caller caller(root);
  run_list(caller);  // warm the page cache for both sides
  const auto c = take_turns(
      pairs, [&] { return seconds_of([&] { run_list(caller); }); },
      [&] { return seconds_of([&] { run_floor(root); }); });
  print_comparison("list time, " + name, "list", "read() + one parse", c);
  std::filesystem::remove_all(root);
}

void compare_memory(const std::string& name, size_t count, size_t image_bytes, size_t pairs) {
  const auto root = make_note_folder(name, count, image_bytes);
  double answer = 0;
  const auto c = take_turns(
      pairs,
      [&] {
        const auto r = in_child("list", root);
        answer = r.answer;
        return r.extra;
      },
      [&] { return in_child("floor", root).extra; });
  print_comparison("list peak extra memory (VmHWM), " + name, "list", "read() + one parse", c, "MB", 1e-6);
  std::vector<double> over_answer;
  for (double extra : c.a) over_answer.push_back(extra / answer);
  const Summary s = summarize(over_answer);
  std::printf("  %-28s answer %.1f MB; list extra / answer: min %.3f  median %.3f  max %.3f x\n", "", answer * 1e-6,
              s.min, s.median, s.max);
  std::fflush(stdout);
  std::filesystem::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return child(argv[2], argv[3]);
  compare_time("10 notes x 20 KB", 10, 20'000, 31);
  compare_time("100 notes x 20 KB", 100, 20'000, 21);
  compare_time("1000 notes x 20 KB", 1000, 20'000, 11);
  compare_time("200 notes x 1 MB", 200, 1'000'000, 9);
  compare_memory("200 notes x 1 MB", 200, 1'000'000, 3);
  compare_memory("400 notes x 1 MB", 400, 1'000'000, 3);
  return 0;
}
