/*
 * Checks what build_app_context and build_app_config produce with no assets: the product identity,
 * the single launcher window with its size limits and theme, the package metadata, the content
 * security policy text and the updater plugin's settings.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include "config/origins.h"

namespace quorvel {
namespace {

TEST(AppConfig, IdentityAndTheLauncherWindow) {
  const auto context = build_app_context({});
  const auto& config = context.config;
  EXPECT_EQ(config.product_name, "Quorvel");
  EXPECT_EQ(config.version, "0.2.0");
  EXPECT_EQ(config.identifier, "kr.quorvel.desktop");
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& window = config.windows.front();
  EXPECT_EQ(window.label, "launcher");
  EXPECT_EQ(window.title, "Quorvel");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 860);
  EXPECT_EQ(window.min_width, 760);
  EXPECT_EQ(window.min_height, 640);
  EXPECT_TRUE(window.light_theme);
  EXPECT_TRUE(window.resizable);

  EXPECT_EQ(context.package.name, "Quorvel");
  // The package version is 0.2.0 in parsed form, with its two trailing parts empty.
  EXPECT_EQ(context.package.version, (SemVer{0, 2, 0, {}, {}}));
  EXPECT_EQ(context.package.description, "Vessora desktop client");
  EXPECT_EQ(context.package.package_name, "vessora-desktop");
}

// The directives come in a fixed order. Extra hashes are appended to script-src after 'self', in
// the order they are given.
TEST(AppConfig, ContentSecurityPolicyInOrderWithTheScriptHashes) {
  const auto config = build_app_config();
  EXPECT_EQ(content_security_policy(config, {}),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; frame-src 'none'");
  const auto with_hashes = content_security_policy(config, {"'sha256-a'", "'sha256-b'"});
  EXPECT_NE(with_hashes.find("; script-src 'self' 'sha256-a' 'sha256-b'; style-src"), std::string::npos);
}

// updater must be the only plugin. Comparing dump() with an ordered_json built with endpoints
// first checks both the values and that the keys keep that order, which begin().key() checks
// again.
TEST(AppConfig, UpdaterSettingsHoldTheFeedAndTheKeyInOrder) {
  const auto config = build_app_config();
  ASSERT_EQ(config.plugins.size(), 1u);
  ASSERT_TRUE(config.plugins.contains("updater"));
  const auto& updater = config.plugins.at("updater");
  EXPECT_EQ(updater.dump(),
            nlohmann::ordered_json({{"endpoints", {std::string(SERVICE_ORIGIN) + "/desktop/stable/latest.json"}},
                                    {"pubkey", std::string(kUpdaterPubkey)}})
                .dump());
  EXPECT_EQ(updater.begin().key(), "endpoints");
}

}  // namespace
}  // namespace quorvel
