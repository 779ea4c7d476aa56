#pragma once

// The web assets built into the program: brotli-compressed bytes keyed by
// "/" + path under ui/, with the SHA-256 hashes of their scripts.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

struct AssetTable {
  // "/index.html" -> brotli-compressed bytes
  std::map<std::string, std::span<const uint8_t>> assets;
  // "'sha256-<base64>'" of every script file, sorted by text
  std::vector<std::string> global_script_hashes;
  // page path -> hashes of its inline scripts
  std::map<std::string, std::vector<std::string>> page_script_hashes;
};

}  // namespace quorvel
