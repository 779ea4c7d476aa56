/*
 * Tests parse_semver and SemVer ordering through three tables: chains that must ascend strictly,
 * texts that must come back unchanged from text(), and strings the parser must refuse. The helper
 * v records a parse failure as a test failure and falls back to a default SemVer, so one bad entry
 * does not stop a chain.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/semantic_version.h"

namespace quorvel {
namespace {

SemVer v(const std::string& text) {
  auto parsed = parse_semver(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error();
  return parsed.value_or(SemVer{});
}

TEST(SemanticVersion, RanksInSemanticVersionOrder) {
  // Each list ascends strictly.
  const std::vector<std::vector<std::string>> chains = {
      {"0.1.9", "0.2.0-beta.1", "0.2.0", "0.2.1", "0.3.0", "0.10.0", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
       "1.0.0"},
      {"1.0.0-1", "1.0.0-2", "1.0.0-10", "1.0.0-a"},
      {"0.2.0-rc.1+zzz", "0.2.0", "0.2.0+1", "0.2.0+2", "0.2.0+10", "0.2.0+build.1", "0.2.0+build.1.x"},
      {"0.2.0+1", "0.2.0+01", "0.2.0+2"},
      {"18446744073709551615.0.0-9", "18446744073709551615.0.0-99999999999999999999999"},
  };
  // Build metadata takes part in ordering here: a release sorts below the same release with
  // metadata, and +1, +01, +2 rank as listed. A 20-digit numeric prerelease still compares by
  // value.
  for (const auto& chain : chains) {
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
      // Both < and > are checked, so each comparison operator is tested on its own.
      EXPECT_LT(v(chain[i]), v(chain[i + 1])) << chain[i] << " < " << chain[i + 1];
      EXPECT_GT(v(chain[i + 1]), v(chain[i])) << chain[i + 1] << " > " << chain[i];
    }
  }
  EXPECT_EQ(v("0.2.0"), v("0.2.0"));
  EXPECT_EQ(v("0.2.0-beta.1+b"), v("0.2.0-beta.1+b"));
}

TEST(SemanticVersion, TextIsTheCanonicalForm) {
  for (const char* text : {"0.3.0", "1.2.3-beta.1", "1.2.3+build.5", "1.2.3-beta.1+build.05", "10.20.30"}) {
    EXPECT_EQ(v(text).text(), text);
  }
}

TEST(SemanticVersion, RefusesWhatIsNotASemanticVersion) {
  for (const char* text :
       {"", "0.3", "1.2.3.4", "v0.3.0", "01.2.3", "0.03.0", "0.3.00", "0.3.0-", "0.3.0-01", "0.3.0-beta..1", "0.3.0+",
        "0.3.0+a..b", "0.3.0-be_ta", " 0.3.0", "0.3.0 ", "-1.0.0", "a.b.c", "18446744073709551616.0.0"}) {
    // The last entry is one above the largest 64-bit unsigned value, so an overflowing major
    // version is refused, while the ordering chains accept that largest value.
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace quorvel
