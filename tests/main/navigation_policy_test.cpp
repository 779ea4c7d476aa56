/*
 * Tests the navigation and new-window handlers that the shell gets for service views. A shared
 * case table maps each address to staying in the view, opening in the browser or being dropped.
 * The navigation handler must decide without making any call and return a hand-off only for
 * browser cases. The new-window handler instead acts at once on a named view or the browser.
 * Failures appear only as lines on standard error, and the handlers must not keep the fake app
 * alive once the fixture drops its own references.
 */
#include "main/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "config/origins.h"
#include "main/service_views.h"
#include "service_fixture.h"

namespace quorvel::testing {
namespace {

const std::string kService(SERVICE_ORIGIN);

// The service origin with credentials put in front of its host.
std::string with_credentials(const std::string& origin, const std::string& credentials) {
  const auto at = origin.find("://") + 3;
  return origin.substr(0, at) + credentials + "@" + origin.substr(at);
}

// The expected result of each case; expected_kind turns it into the handler's answer kind.
enum class Outcome { stays_in_view, opened_in_browser, dropped };

struct NavCase {
  std::string url;
  Outcome outcome;
};

// In the cases shown, https on the allowed hosts stays in the view. Other https hosts go to the
// browser, and so do a www subdomain and an explicit port on an allowed host. Plain http is
// dropped everywhere, and so are data, about, javascript and mailto. Any user or password part is
// dropped, even for an outside host.
std::vector<NavCase> navigation_cases() {
  return {
      {kService + "/marketing?tab=1#top", Outcome::stays_in_view},
      {kService + "/sign-in", Outcome::stays_in_view},
      {"https://quorvel.kr/pricing", Outcome::stays_in_view},
      {"https://accounts.kakao.com/login?continue=x", Outcome::stays_in_view},
      {"https://kauth.kakao.com/oauth/authorize", Outcome::stays_in_view},
      {"https://example.com/docs", Outcome::opened_in_browser},
      {"https://www.quorvel.kr/", Outcome::opened_in_browser},
      {"https://accounts.kakao.com:8443/", Outcome::opened_in_browser},
      {"http://127.0.0.1:4173/", Outcome::dropped},
      {"http://quorvel.kr/pricing", Outcome::dropped},
      {"http://accounts.kakao.com/login", Outcome::dropped},
      {"data:text/html,<p>hi</p>", Outcome::dropped},
      {"blob:https://example.com/6f1c", Outcome::dropped},
      {"blob:null/6f1c", Outcome::dropped},
      {"data:text/html," + kService + "/", Outcome::dropped},
      {"about:blank", Outcome::dropped},
      {"about:srcdoc", Outcome::dropped},
      {"javascript:location='" + kService + "/'", Outcome::dropped},
      // A blob: address has the origin of the address it wraps: one that the
      // service page made itself stays in the view; any other is dropped.
      {"blob:" + kService + "/6f1c", Outcome::stays_in_view},
      {"blob:https://accounts.kakao.com/6f1c", Outcome::stays_in_view},
      {"blob:http://127.0.0.1:4173/6f1c", Outcome::dropped},
      {"mailto:help@quorvel.kr", Outcome::dropped},
      {with_credentials(kService, "user") + "/marketing", Outcome::dropped},
      {with_credentials(kService, ":secret") + "/marketing", Outcome::dropped},
      {with_credentials("https://accounts.kakao.com", "me:pw") + "/", Outcome::dropped},
      {with_credentials("https://example.com", "me") + "/", Outcome::dropped},
  };
}

using NavigationPolicy = ServiceFixture;

// The dropped case leaves the switch, so it and any value not listed map to refuse.
NavigationAnswer::Kind expected_kind(Outcome outcome) {
  switch (outcome) {
    case Outcome::stays_in_view: return NavigationAnswer::Kind::load;
    case Outcome::opened_in_browser: return NavigationAnswer::Kind::external;
    case Outcome::dropped: break;
  }
  return NavigationAnswer::Kind::refuse;
}

// Deciding opens nothing: the shell hands an address off only once it knows
// the view's own page was leaving for it, not a frame.
TEST_F(NavigationPolicy, NavigationStaysOnAllowedOriginsAndHandsOtherHttpsOff) {
  // Each case starts from an empty call list. Deciding must record no call and write nothing to
  // standard error. The hand-off is present exactly for browser cases, and running it records the
  // single open_in_browser call.
  const auto handler = service_navigation_handler(app, kService);
  for (const auto& c : navigation_cases()) {
    app->clear_calls();
    ::testing::internal::CaptureStderr();
    const auto answer = handler(c.url);
    EXPECT_EQ(answer.kind, expected_kind(c.outcome)) << c.url;
    EXPECT_EQ(app->calls(), std::vector<std::string>{}) << c.url;
    EXPECT_EQ(static_cast<bool>(answer.hand_off), c.outcome == Outcome::opened_in_browser) << c.url;
    if (answer.hand_off) {
      answer.hand_off();
      EXPECT_EQ(app->calls(), std::vector<std::string>{"app.open_in_browser " + c.url}) << c.url;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.url;
  }
}

TEST_F(NavigationPolicy, NewWindowLoadsInTheRequestingViewOrTheBrowser) {
  // Two views exist, but the handler is bound to "service-login". In-view cases navigate that
  // view, browser cases open the browser, and dropped cases do nothing.
  auto login = existing("service-login", kService + "/sign-in");
  auto studio = existing("studio", kService + "/marketing");
  const auto handler = service_new_window_handler(app, kService, "service-login");
  for (const auto& c : navigation_cases()) {
    app->clear_calls();
    handler(c.url);
    std::vector<std::string> expected;
    if (c.outcome == Outcome::stays_in_view) expected = {"service-login.navigate " + c.url};
    if (c.outcome == Outcome::opened_in_browser) expected = {"app.open_in_browser " + c.url};
    EXPECT_EQ(app->calls(), expected) << c.url;
  }
  // No window was ever opened, and the other view was never touched.
  EXPECT_EQ(window->webviews()->size(), 3u);
  EXPECT_EQ(studio->url().value(), kService + "/marketing");
}

TEST_F(NavigationPolicy, NewWindowForAMissingViewDoesNothing) {
  // No view labelled "studio" was created here, so the handler finds no target and records no
  // call.
  const auto handler = service_new_window_handler(app, kService, "studio");
  handler(kService + "/marketing");
  EXPECT_EQ(app->calls(), std::vector<std::string>{});
}

TEST_F(NavigationPolicy, FailuresAreOnlyWrittenToStandardError) {
  // Both the browser opening and the studio navigation are set to fail. Each failure must appear
  // as exactly one line on standard error, with its own prefix.
  existing("studio", kService + "/marketing");
  app->fail_call("app.open_in_browser", "no default browser");
  app->fail_call("studio.navigate", "view is gone");
  const auto navigation = service_navigation_handler(app, kService);
  const auto new_window = service_new_window_handler(app, kService, "studio");

  struct Case {
    std::function<void()> act;
    std::string line;
  } cases[] = {
      {[&] { navigation("https://example.com/").hand_off(); }, "Unable to open external link: no default browser\n"},
      {[&] { new_window("https://example.com/"); }, "Unable to open external link: no default browser\n"},
      {[&] { new_window(kService + "/x"); }, "Navigation failed: view is gone\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    c.act();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
}

TEST_F(NavigationPolicy, HandlersDoNotKeepTheApplicationAlive) {
  // The spec is copied out before the fixture drops its references, so its handlers outlive the
  // app.
  ASSERT_TRUE(open_service_view(*app, false, false, std::nullopt));
  const auto spec = view("studio")->spec;
  const auto hand_off = spec.on_navigation("https://example.com/").hand_off;
  std::weak_ptr<FakeApp> watch = app;
  app.reset();
  launcher.reset();
  window.reset();
  // Expiry shows that neither the spec's handlers nor the stored hand-off hold a strong reference
  // to the app.
  EXPECT_TRUE(watch.expired());
  // Left over after the application has gone, they refuse everything and open nothing.
  EXPECT_EQ(spec.on_navigation(kService + "/marketing").kind, NavigationAnswer::Kind::refuse);
  EXPECT_EQ(spec.on_navigation("https://example.com/").kind, NavigationAnswer::Kind::refuse);
  hand_off();
  spec.on_new_window(kService + "/marketing");
}

}  // namespace
}  // namespace quorvel::testing
