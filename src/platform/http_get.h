#pragma once

// HTTPS GET with libcurl, the whole body in memory. Plain http is refused, and
// so is a redirect to it. Any status comes back as a response for the caller
// to judge.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace quorvel {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// A request may take long while data keeps coming; it must never wait
// forever on a peer that accepted and went silent.
struct HttpLimits {
  // Name lookup, TCP and TLS handshakes together.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Ends the request once fewer than `low_speed_bytes` per second arrived
  // over `low_speed_time` (whole seconds; libcurl counts no finer).
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{60};
  // Extra certificate authorities to trust (a PEM file); empty for the
  // system's own.
  std::filesystem::path ca_file;
};

// Fails when no whole response arrived, or when its body would exceed
// `max_body_bytes`: the text says why.
Result<HttpResponse> http_get(const std::string& url, const HttpLimits& limits, std::size_t max_body_bytes);

}  // namespace quorvel
