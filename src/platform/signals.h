#pragma once

#include <array>

#include <signal.h>

#include "platform/result.h"

namespace quorvel {

// A write to a pipe whose reader is gone must fail with EPIPE, not end the
// program. Called once at start-up, before any thread or child exists.
void ignore_sigpipe();

// The signals that ask the program to end: its terminal closing (SIGHUP),
// Ctrl-C and Ctrl-\ in it (SIGINT, SIGQUIT), a kill or a logout (SIGTERM).
inline constexpr std::array<int, 4> kExitSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// While one lives, the exit signals no longer end the process at once: each
// arrival makes `fd()` readable instead, so that the event loop can end the
// program in order. A SIGHUP that was ignored when the program started (as
// nohup leaves it) stays ignored. One at a time per process.
class ExitSignals {
 public:
  static Result<ExitSignals> catch_them();
  ExitSignals(ExitSignals&& other) noexcept;
  ExitSignals& operator=(ExitSignals&&) = delete;
  ExitSignals(const ExitSignals&) = delete;
  // Puts back what each signal did before.
  ~ExitSignals();

  int fd() const;
  // Empties what arrived so far; true when something had.
  bool take() const;

 private:
  ExitSignals() = default;
  bool active_ = false;
  std::array<struct sigaction, kExitSignals.size()> previous_{};
  std::array<bool, kExitSignals.size()> caught_{};
};

}  // namespace quorvel
