/*
 * Shared fixtures for the feedback tests. sample_note builds a note with two attachments, a PNG
 * and a WebP, so tests can edit attachments[0] and attachments[1] without adding any. png_data and
 * numbered_id build data URLs and ids in a fixed order. ScratchDir owns a uniquely named temporary
 * directory for one test and removes it when destroyed. write_file and read_file move raw bytes
 * without any newline translation.
 */
#pragma once

// Notes that pass every rule, and a scratch note directory per test.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "feedback/note.h"

namespace quorvel::testing {

inline constexpr const char* kNoteId = "3f2a8c4e-1b7d-4e9a-8c2f-0a1b2c3d4e5f";

// With no argument this gives the sample PNG data URL. Tests pass their own payload to reach
// boundary cases, such as 2,800,001 'A' bytes.
inline std::string png_data(const std::string& payload = "iVBORw0KGgo=") { return "data:image/png;base64," + payload; }

inline Note sample_note(std::string id = kNoteId) {
  return Note{std::move(id),
              "화면이 멈춰요",
              "화면이 멈춰요\n저장 버튼을 누르면 반응이 없습니다.",
              "/studio/posts",
              "ws_01",
              {{"screen-1.png", png_data()}, {"screen-2.webp", "data:image/webp;base64,UklGRg=="}}};
}

// Note ids in a fixed order: n = 0, 1, 2, ...
inline std::string numbered_id(unsigned n) {
  char id[40];
  // "%012x" pads n to twelve lower-case hex digits, so numbered_id(26) ends in "00000000001a". The
  // fixed width keeps the text order the same as the numeric order, and the 36 characters plus NUL
  // fit in the 40-byte buffer.
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012x", n);
  return id;
}

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device seed;
    // Combining the process id with a random number keeps the names of concurrent test processes,
    // and of successive scratch directories in one process, apart.
    path_ = std::filesystem::temp_directory_path() /
            ("quorvel-feedback-" + std::to_string(::getpid()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Removal errors go into `ignored`, so this destructor never throws during stack unwinding after
  // a failed assertion.
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  // This path is not created by the constructor. Tests can therefore check whether the code under
  // test created it.
  std::filesystem::path notes() const { return path_ / "feedback"; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte in binary mode, so NUL bytes and CR/LF pairs survive unchanged.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quorvel::testing
