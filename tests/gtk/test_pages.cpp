/*
 * Builds two test pages once, on first call, and hands out the same list by reference after that.
 * Both pages carry the same inline script. The first has an empty inline_hashes list. The second
 * lists the script's SHA-256 in the quoted 'sha256-<base64>' form used by Content-Security-Policy.
 */
#include "test_pages.h"

#include <sodium.h>

namespace quorvel::gtk::testing {
namespace {

std::string csp_hash(const std::string& script) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(script.data()), script.size());
  char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  // Uses the original padded base64 variant, which is the one that form expects, and the buffer
  // size leaves room for the terminating NUL.
  sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(encoded) + "'";
}

}  // namespace

const std::vector<TestPage>& test_pages() {
  static const std::vector<TestPage> pages = [] {
    const std::string script = "window.inlineRan = true;";
    const std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>t</title></head><body><script>" + script +
        "</script></body></html>";
    return std::vector<TestPage>{
        {"/inline.html", page, {}},
        {"/hashed.html", page, {csp_hash(script)}},
    };
  }();
  return pages;
}

}  // namespace quorvel::gtk::testing
