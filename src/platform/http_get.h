#pragma once

// Plain HTTP(S) GET with libcurl, the whole body in memory. Redirects are
// followed; any status comes back as a response for the caller to judge.

#include <string>

#include "platform/result.h"

namespace quorvel {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Fails only when no response arrived: the text says why.
Result<HttpResponse> http_get(const std::string& url);

}  // namespace quorvel
