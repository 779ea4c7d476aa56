#pragma once

// A runner layout whose Playwright command line is the stand-in, scripted
// through script.json, with the runs it recorded.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runner/login_helpers.h"

namespace quorvel::login_testing {

using namespace std::chrono_literals;

class ChromiumInstall : public ::testing::Test {
 protected:
  ChromiumInstall() : layout(make_layout(dir.path())) {}

  std::shared_ptr<RunnerHost> host_with(RunnerLimits limits = {}) {
    limits.install_poll = 20ms;
    return make_host(layout, limits);
  }
  fs::path cli_dir() const { return layout.paths().playwright_cli.parent_path(); }
  void script(const Json& value) { write_file(cli_dir() / "script.json", value.dump()); }
  std::vector<Json> runs() const {
    std::vector<Json> out;
    std::istringstream lines(read_file(cli_dir() / "runs.jsonl"));
    for (std::string line; std::getline(lines, line);) out.push_back(Json::parse(line));
    return out;
  }

  TempDir dir;
  RunnerLayout layout;
};

}  // namespace quorvel::login_testing
