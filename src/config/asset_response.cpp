/*
 * Answers local app requests from the embedded asset table. serve_local_asset strips the query and
 * fragment, percent-decodes the rest into a table key, brotli-decompresses the stored bytes and
 * picks a content type from the key's extension. HTML pages also get a Content-Security-Policy
 * header whose script-src carries the global script hashes followed by the page's own
 * inline-script hashes. A missing key answers 404, and a stream that fails to decode answers 500
 * with the decoder's reason.
 */
#include "config/asset_response.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace quorvel {
namespace {

std::string lower(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
  return folded;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a "%" followed by two hex digits is decoded; any other "%" is copied as it is, so
    // "/a%20b" becomes "/a b" while "/50%" stays "/50%".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

AssetResponse not_found(const std::string& key) {
  AssetResponse response;
  response.status = 404;
  response.reason = "Not Found";
  response.content_type = "text/plain";
  response.body = "Not found: " + key;
  return response;
}

}  // namespace

Result<std::string> brotli_decompress(std::span<const uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return fail("brotli decoder unavailable");
  std::string plain;
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  for (;;) {
    uint8_t buffer[65536];
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    const auto result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    plain.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return plain;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // Needing more input after every byte was given means the stream ended early.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("truncated brotli stream");
    return fail(std::string("corrupt brotli stream: ") +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
  }
}

std::string content_type_for(std::string_view key) {
  const auto dot = key.rfind('.');
  // The extension is taken after the last dot and lowercased, so "/Logo.PNG" is image/png and a
  // key with no dot is application/octet-stream.
  const std::string extension = dot == std::string_view::npos ? "" : lower(key.substr(dot));
  if (extension == ".html" || extension == ".htm") return "text/html";
  if (extension == ".js" || extension == ".mjs") return "text/javascript";
  if (extension == ".css") return "text/css";
  if (extension == ".svg") return "image/svg+xml";
  if (extension == ".png") return "image/png";
  if (extension == ".json") return "application/json";
  return "application/octet-stream";
}

AssetResponse serve_local_asset(const AppContext& context, std::string_view path) {
  // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the key.
  const std::string key = percent_decode(path.substr(0, path.find_first_of("?#")));
  const auto found = context.assets.assets.find(key);
  if (found == context.assets.assets.end()) return not_found(key);
  auto plain = brotli_decompress(found->second);
  if (!plain) {
    AssetResponse broken;
    broken.status = 500;
    broken.reason = "Internal Server Error";
    broken.content_type = "text/plain";
    broken.body = "Cannot read " + key + ": " + plain.error();
    return broken;
  }
  AssetResponse response;
  response.reason = "OK";
  response.content_type = content_type_for(key);
  response.body = std::move(*plain);
  if (response.content_type == "text/html") {
    std::vector<std::string> hashes = context.assets.global_script_hashes;
    if (auto page = context.assets.page_script_hashes.find(key); page != context.assets.page_script_hashes.end()) {
      hashes.insert(hashes.end(), page->second.begin(), page->second.end());
    }
    response.headers.emplace_back("Content-Security-Policy", content_security_policy(context.config, hashes));
  }
  return response;
}

}  // namespace quorvel
