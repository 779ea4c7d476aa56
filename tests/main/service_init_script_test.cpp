/*
 * Tests json_quoted and service_init_script, which builds the script given to service views. The
 * workspace piece comes first when a workspace id is given and the view is not the sign-in view.
 * Next comes the branding script, with every placeholder replaced once by the quoted lockup SVG.
 * Last is the feedback script inside an origin guard. Lengths are checked against shipped-size
 * texts, and exact text against small ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/json_string.h"
#include "config/origins.h"
#include "main/service_views.h"

namespace quorvel {
namespace {

using namespace std::string_literals;

// Lengths below are those of the default 22-character service origin; a build
// pointed at another origin shifts them by the difference.
const long kOriginExtra = static_cast<long>(SERVICE_ORIGIN.size()) - 22;

TEST(JsonQuoted, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\0"s, R"("\u0000")"},
      {"\x01\x0b\x1f", R"("\u0001\u000b\u001f")"},
      {"</svg>", R"("</svg>")"},
      {"\x7f", "\"\x7f\""},
      {"서비스 é", "\"서비스 é\""},
      {"\xff\xfe", "\"\xff\xfe\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_quoted(c.in), c.out) << c.in;
}

// Texts of the sizes the program ships: a 1,130-byte branding script with the
// placeholder once, a 13,405-byte feedback script, and a 43,856-byte lockup
// with 32 double quotes and a single trailing line feed.
ServiceScripts shipped_sizes() {
  // The placeholder once, padded with spaces so the text is 1,130 bytes including its final line
  // feed.
  static const std::string studio_init = [] {
    std::string text = "window.brand = __QUORVEL_LOCKUP_SVG__;";
    return text + std::string(1130 - text.size() - 1, ' ') + "\n";
  }();
  static const std::string feedback_note = std::string(13404, 'f') + "\n";
  // Sixteen plus sixteen quotes, then x padding, then the 7-byte "</svg>\n", for 43,856 bytes in
  // all.
  static const std::string lockup_svg = [] {
    std::string text = "<svg" + std::string(16, '"') + std::string(16, '"');
    return text + std::string(43856 - text.size() - 7, 'x') + "</svg>\n";
  }();
  return {studio_init, feedback_note, lockup_svg};
}

// Quoted lockup: 43,856 bytes, plus 2 outer quotes, 32 backslashes and 1 for the escaped line
// feed, gives 43,891. Script total: 1,130 minus the 22-byte placeholder plus 43,891, plus 13,405
// feedback bytes, plus the 102-byte head and 6-byte tail, gives 58,512.
TEST(ServiceInitScript, LengthIsTheSumOfItsPieces) {
  const ServiceScripts scripts = shipped_sizes();
  ASSERT_EQ(scripts.studio_init.size(), 1130u);
  ASSERT_EQ(scripts.feedback_note.size(), 13405u);
  ASSERT_EQ(scripts.lockup_svg.size(), 43856u);
  ASSERT_EQ(json_quoted(scripts.lockup_svg).size(), 43891u);

  EXPECT_EQ(static_cast<long>(service_init_script(scripts, false, std::nullopt).size()), 58512 + kOriginExtra);
  // The workspace piece adds 119 + 4 for "ab12" and repeats the origin, hence the second origin
  // shift.
  EXPECT_EQ(static_cast<long>(service_init_script(scripts, false, "ab12").size()), 58635 + 2 * kOriginExtra);
  EXPECT_EQ(static_cast<long>(service_init_script(scripts, true, std::nullopt).size()), 58512 + kOriginExtra);
}

// The workspace piece is only prepended: the rest of the script ends exactly as it would without
// an id.
TEST(ServiceInitScript, WorkspacePieceIs119PlusTheIdLength) {
  const ServiceScripts scripts = shipped_sizes();
  const auto without = service_init_script(scripts, false, std::nullopt);
  for (const std::string& id : {"a"s, "ab12"s, "workspace_01-x"s, std::string(64, 'w')}) {
    const auto with = service_init_script(scripts, false, id);
    EXPECT_EQ(static_cast<long>(with.size() - without.size()), 119 + kOriginExtra + static_cast<long>(id.size())) << id;
    EXPECT_TRUE(with.starts_with("(() => { if (location.origin === \"" + std::string(SERVICE_ORIGIN) +
                                 "\") sessionStorage.setItem('marketing-workspace-id', \"" + id + "\"); })();\n"))
        << id;
    EXPECT_TRUE(with.ends_with(without));
  }
}

// Passing true drops the workspace piece even when an id is given, so the script starts with the
// branding.
TEST(ServiceInitScript, SignInViewGetsNoWorkspacePiece) {
  const ServiceScripts scripts = shipped_sizes();
  const auto login = service_init_script(scripts, true, "ab12");
  EXPECT_EQ(login, service_init_script(scripts, false, std::nullopt));
  EXPECT_TRUE(login.starts_with("window.brand = \"<svg"));
  EXPECT_EQ(login.find("marketing-workspace-id"), std::string::npos);
}

// With all three scripts empty, only the guard head and the tail remain. The head lists the
// service origin and one local origin.
TEST(ServiceInitScript, GuardHeadIs102Characters) {
  const ServiceScripts empty{"", "", ""};
  const auto script = service_init_script(empty, true, std::nullopt);
  const std::string tail = "\n})();";
  ASSERT_TRUE(script.ends_with(tail));
  const std::string head = script.substr(0, script.size() - tail.size());
  EXPECT_EQ(static_cast<long>(head.size()), 102 + kOriginExtra);
  EXPECT_EQ(head, "\n(() => { if (!['" + std::string(SERVICE_ORIGIN) +
                      "', 'http://127.0.0.1:4173'].includes(location.origin)) return;\n");
}

// The branding script sits outside the origin guard. Only the feedback script runs inside it.
TEST(ServiceInitScript, ComposesThePiecesInOrder) {
  const ServiceScripts scripts{"a(__QUORVEL_LOCKUP_SVG__);\n", "panel();\n", "<svg a=\"1\">\\/é\t</svg>\n"};
  const std::string origin(SERVICE_ORIGIN);
  const std::string expected = "(() => { if (location.origin === \"" + origin +
                               "\") sessionStorage.setItem('marketing-workspace-id', \"ws-1\"); })();\n"
                               "a(\"<svg a=\\\"1\\\">\\\\/é\\t</svg>\\n\");\n"
                               "\n(() => { if (!['" +
                               origin +
                               "', 'http://127.0.0.1:4173'].includes(location.origin)) return;\n"
                               "panel();\n"
                               "\n})();";
  EXPECT_EQ(service_init_script(scripts, false, "ws-1"), expected);
}

// Replacement makes one pass over the branding script. Both placeholders are replaced, but the one
// inside the inserted lockup text is left alone.
TEST(ServiceInitScript, ReplacesEveryPlaceholderOnce) {
  // The lockup itself names the placeholder: it must not be replaced again.
  const ServiceScripts scripts{"x=__QUORVEL_LOCKUP_SVG__;y=__QUORVEL_LOCKUP_SVG__;", "", "__QUORVEL_LOCKUP_SVG__"};
  const auto script = service_init_script(scripts, true, std::nullopt);
  EXPECT_TRUE(script.starts_with(R"(x="__QUORVEL_LOCKUP_SVG__";y="__QUORVEL_LOCKUP_SVG__";)")) << script;
}

// The feedback script is copied as is, placeholder included, just before the tail.
TEST(ServiceInitScript, KeepsFeedbackScriptUnchanged) {
  // Only the branding script carries the lockup.
  const ServiceScripts scripts{"", "f(__QUORVEL_LOCKUP_SVG__)\n", "<svg/>"};
  const auto script = service_init_script(scripts, true, std::nullopt);
  EXPECT_NE(script.find("f(__QUORVEL_LOCKUP_SVG__)\n\n})();"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
