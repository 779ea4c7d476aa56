#include "program_harness.h"

#include <fstream>
#include <sstream>

#include "config/embedded_assets.h"
#include "main/program_shell.h"
#include "support/runner_fixture.h"

namespace quorvel::gtk::testing {
namespace fs = std::filesystem;

namespace {
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

std::shared_ptr<ShellApp> build_program_shell(const fs::path& root, const std::string& application_id,
                                              std::shared_ptr<TaskRuntime> runtime, bool with_runner) {
  if (with_runner) {
    quorvel::testing::lay_resource_dir(root / "res");
  } else {
    fs::create_directories(root / "res");
  }
  auto builder = program_shell_builder(std::move(runtime));
  auto built = build_shell_for_context(builder, build_app_context(embedded_asset_table()),
                                       {application_id, root / "data", root / "res"});
  if (!built) return nullptr;
  return std::dynamic_pointer_cast<ShellApp>(*built);
}

void keep_off_the_network(ShellApp& shell) {
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", nullptr);
  webkit_network_session_set_proxy_settings(shell.network_session(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
}

std::vector<std::string> bridge_lines(const fs::path& root) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(root / "data" / "runner" / "received"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<nlohmann::json> bridge_starts(const fs::path& root) {
  std::vector<nlohmann::json> starts;
  std::istringstream in(read_text(root / "data" / "runner" / "starts"));
  for (std::string line; std::getline(in, line);) starts.push_back(nlohmann::json::parse(line, nullptr, false));
  return starts;
}

std::vector<double> bounds_in(GtkWidget* widget, GtkWidget* container) {
  graphene_rect_t bounds{};
  if (!gtk_widget_compute_bounds(widget, container, &bounds)) return {};
  return {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
}

}  // namespace quorvel::gtk::testing
