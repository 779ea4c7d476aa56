/*
 * Tests the address rules in config/origins against tables of addresses and expected answers,
 * printing each failing address with its case. The service origin comes from the SERVICE_ORIGIN
 * build definition, and the first test checks its form because later cases derive the bare host
 * from it. One rule decides whether an address may open as an outside HTTPS page, one whether it
 * belongs to the service or its fixed origins, and one whether it points into the app itself.
 */
#include "config/origins.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/url.h"

namespace quorvel {
namespace {

const std::string kService = std::string(SERVICE_ORIGIN);
const std::string kServiceHost = kService.substr(std::string("https://").size());

TEST(OriginRules, ServiceOriginIsACompleteHttpsOrigin) {
  EXPECT_TRUE(kService.starts_with("https://"));
  // A "/" is appended so the origin can be parsed as a whole address. It must come back equal to
  // the constant, so the constant carries no path or trailing slash.
  const auto parsed = parse_url(kService + "/");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->origin, kService);
  // These lengths pin the other fixed origins the rules accept, so a change to any of them fails
  // here.
  EXPECT_EQ(kMarketingOrigin.size(), 18u);
  EXPECT_EQ(kKakaoAccountsOrigin.size(), 26u);
  EXPECT_EQ(kKakaoAuthOrigin.size(), 23u);
}

TEST(OriginRules, ExternalHttps) {
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com/", true},
      {kService + "/", true},
      {"https://accounts.kakao.com/login", true},
      {"HTTPS://Example.com/", true},
      {"http://example.com/", false},
      {"mailto:someone@example.com", false},
      {"ftp://example.com/", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"https://user@example.com/", false},
      {"https://user:pw@example.com/", false},
      {"https://:pw@example.com/", false},
      {"https://:@example.com/", true},
      {"https://", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(is_external_https_url(url), expected) << url;
}

// The service origin matches on scheme, host and port, so an explicit ":443" passes while http,
// port 8443 and a subdomain fail. A single "blob:" wrapper passes only around the service origin,
// and a doubled one is refused.
TEST(OriginRules, AllowedServiceUrl) {
  const std::pair<std::string, bool> cases[] = {
      {kService + "/", true},
      {kService + ":443/login?next=/", true},
      {"https://quorvel.kr/", true},
      {"https://quorvel.kr/pricing#faq", true},
      {"https://accounts.kakao.com/login?continue=x", true},
      {"https://kauth.kakao.com/oauth/authorize", true},
      {"http://accounts.kakao.com/login", false},
      {"http://quorvel.kr/", false},
      {"http://" + kServiceHost + "/", false},
      {"https://" + kServiceHost + ":8443/", false},
      {"https://sub." + kServiceHost + "/", false},
      {"https://www.quorvel.kr/", false},
      {"https://kakao.com/", false},
      {"https://:pw@" + kServiceHost + "/", false},
      {"https://:@" + kServiceHost + "/", true},
      {"blob:" + kService + "/1f", true},
      {"blob:https://example.com/1f", false},
      {"blob:blob:" + kService + "/1f", false},
      {"https://user@" + kServiceHost + "/", false},
      {"https://user:pw@accounts.kakao.com/", false},
      {"https://example.com/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(is_allowed_service_url(url, SERVICE_ORIGIN), expected) << url;
  }
  // The service origin is the caller's, compared as given.
  EXPECT_TRUE(is_allowed_service_url("https://other.example/", "https://other.example"));
  EXPECT_FALSE(is_allowed_service_url(kService + "/", "https://other.example"));
  // The fixed origins stay allowed whatever service origin the caller passes in.
  EXPECT_TRUE(is_allowed_service_url("https://quorvel.kr/", "https://other.example"));
}

// Every navigation a service page asks for passes these rules, with the
// address as the page wrote it.
TEST(OriginRules, DeeplyNestedBlobAddressesAreRefusedByEveryRule) {
  std::string prefixes;
  // 100,000 prefixes make an address of 500,000 characters. Every rule must refuse it, including
  // the app-local rule in the second case.
  for (int i = 0; i < 100'000; ++i) prefixes += "blob:";
  for (const std::string& url : {prefixes + kService + "/", prefixes + "http://quorvel.localhost/"}) {
    EXPECT_FALSE(is_allowed_service_url(url, SERVICE_ORIGIN));
    EXPECT_FALSE(is_external_https_url(url));
    EXPECT_FALSE(is_app_local_url(url));
  }
}

// User info, path, query and fragment do not matter here. The host of the app's own scheme is
// matched exactly as written, so "LOCALHOST" fails, and plain http to localhost fails too.
TEST(OriginRules, AppLocalUrlIgnoresUserAndPath) {
  EXPECT_TRUE(is_app_local_url("http://me:pw@quorvel.localhost/x?y#z"));
  EXPECT_TRUE(is_app_local_url("quorvel://localhost"));
  EXPECT_FALSE(is_app_local_url("quorvel://LOCALHOST/"));
  EXPECT_FALSE(is_app_local_url("http://localhost/"));
}

}  // namespace
}  // namespace quorvel
