#include "platform/url.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct OriginCase {
  const char* url;
  const char* origin;
};

TEST(ParseUrl, OriginSerialisation) {
  const OriginCase cases[] = {
      {"https://app.quorvel.kr/marketing?x=1#y", "https://app.quorvel.kr"},
      {"https://app.quorvel.kr:443/", "https://app.quorvel.kr"},
      {"https://APP.Quorvel.KR/", "https://app.quorvel.kr"},
      {"https://app.quorvel.kr:8443/", "https://app.quorvel.kr:8443"},
      {"http://127.0.0.1:4173/", "http://127.0.0.1:4173"},
      {"http://example.com:80/a", "http://example.com"},
      {"blob:https://app.quorvel.kr/6f1c", "https://app.quorvel.kr"},
      {"blob:quorvel://localhost/6f1c", "null"},
      {"data:text/html,hi", "null"},
      {"about:blank", "null"},
      {"mailto:someone@example.com", "null"},
      {"quorvel://localhost/index.html", "null"},
      // A backslash ends the host of a special URL, as in a browser.
      {"http://evil.example\\@quorvel.localhost/", "http://evil.example"},
      {"https://app.quorvel.kr\\@evil.example/", "https://app.quorvel.kr"},
      {"https:\\\\app.quorvel.kr\\x", "https://app.quorvel.kr"},
      {"blob:http://evil.example\\@quorvel.localhost/", "http://evil.example"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(url->origin, c.origin) << c.url;
  }
}

// Only the address a blob: wraps is read; one that is itself blob: has no
// tuple origin, however deep the page nests them.
TEST(ParseUrl, BlobTakesTheOriginOfTheAddressItWrapsOnly) {
  std::string deep;
  for (int i = 0; i < 100'000; ++i) deep += "blob:";
  deep += "https://app.quorvel.kr/6f1c";
  const OriginCase cases[] = {
      {"blob:blob:https://app.quorvel.kr/6f1c", "null"},
      {"blob:BLOB:https://app.quorvel.kr/6f1c", "null"},
      {"BLOB:https://app.quorvel.kr/6f1c", "https://app.quorvel.kr"},
      {"blob:data:text/html,hi", "null"},
      {"blob:ftp://app.quorvel.kr/", "null"},
      {"blob:not a url", "null"},
      {"blob:", "null"},
      {deep.c_str(), "null"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.url);
    ASSERT_TRUE(url.has_value()) << std::string_view(c.url).substr(0, 80);
    EXPECT_EQ(url->scheme, "blob");
    EXPECT_EQ(url->origin, c.origin) << std::string_view(c.url).substr(0, 80);
  }
}

TEST(ParseUrl, UserAndPassword) {
  struct Case {
    const char* url;
    const char* user;
    bool password;
  } cases[] = {
      {"https://app.quorvel.kr/", "", false},
      {"https://me@app.quorvel.kr/", "me", false},
      {"https://me:secret@app.quorvel.kr/", "me", true},
      {"https://:secret@app.quorvel.kr/", "", true},
      {"https://:@app.quorvel.kr/", "", false},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(url->username, c.user) << c.url;
    EXPECT_EQ(url->has_password, c.password) << c.url;
  }
}

TEST(ParseUrl, RefusesWhatIsNotAUrl) {
  for (const char* text : {"", "no scheme", "https:", "https://", "1http://x/", "http://host:99999/"}) {
    EXPECT_FALSE(parse_url(text).has_value()) << text;
  }
  using namespace std::string_view_literals;
  EXPECT_FALSE(parse_url("http://quorvel.localhost\0.evil.example/"sv).has_value());
  EXPECT_FALSE(parse_url("https://app.quorvel.kr/\0"sv).has_value());
}

}  // namespace
}  // namespace quorvel
