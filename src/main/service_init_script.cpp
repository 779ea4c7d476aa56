#include "platform/json_string.h"
#include "config/origins.h"
#include "main/service_views.h"

namespace quorvel {
namespace {

constexpr std::string_view kLockupPlaceholder = "__QUORVEL_LOCKUP_SVG__";

// One pass from left to right, so a replacement that happens to contain the
// placeholder is not replaced again.
std::string replace_all(std::string_view text, std::string_view from, const std::string& to) {
  std::string out;
  out.reserve(text.size() + to.size());
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out += to;
    start = at + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::string service_init_script(const ServiceScripts& scripts, bool login,
                                const std::optional<std::string>& workspace_id) {
  std::string script;
  if (!login && workspace_id) {
    script += "(() => { if (location.origin === ";
    script += json_quoted(SERVICE_ORIGIN);
    script += ") sessionStorage.setItem('marketing-workspace-id', ";
    script += json_quoted(*workspace_id);
    script += "); })();\n";
  }
  script += replace_all(scripts.studio_init, kLockupPlaceholder, json_quoted(scripts.lockup_svg));
  // The feedback panel runs only on the service's own pages.
  script += "\n(() => { if (!['";
  script += SERVICE_ORIGIN;
  script += "', '";
  script += kDevelopmentOrigin;
  script += "'].includes(location.origin)) return;\n";
  script += scripts.feedback_note;
  script += "\n})();";
  return script;
}

}  // namespace quorvel
