#include "asset_pack.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace quorvel::packer {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string c_array(const std::string& name, const std::string& bytes) {
  std::ostringstream out;
  out << "const std::uint8_t " << name << "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n";
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
  }
  if (bytes.empty()) out << "0";
  out << "};\n";
  return out.str();
}

std::string c_string(const std::string& text) {
  std::ostringstream out;
  out << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\')
      out << '\\' << c;
    else if (c >= 0x20 && c < 0x7f && c != '?')
      out << c;
    else {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out << octal;
    }
  }
  out << '"';
  return out.str();
}

// The address a file under ui/ is served at.
std::string asset_key(const fs::path& file, const fs::path& ui) {
  return std::string("/").append(fs::relative(file, ui).generic_string());
}

bool is_script(const fs::path& path) {
  const std::string extension = lower(path.extension().string());
  return extension == ".js" || extension == ".mjs";
}

std::string plain_copy(const std::string& function, const std::string& array, const std::string& bytes) {
  return c_array(array, bytes) + "}  // namespace\nstd::string_view " + function +
         "() { return {reinterpret_cast<const char*>(" + array + "), " + std::to_string(bytes.size()) +
         "}; }\nnamespace {\n";
}

// An accessor for a script the table already holds: its stream, decompressed
// once on first use, so the program carries the script's bytes only once.
std::string unpacked_copy(const std::string& function, const std::string& array) {
  return "}  // namespace\nstd::string_view " + function + "() {\n  static const std::string text = unpacked(" + array +
         ");\n  return text;\n}\nnamespace {\n";
}

}  // namespace

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string compress(const std::string& plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const uint8_t*>(plain.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string csp_hash(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char encoded[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(encoded, sizeof encoded, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(encoded) + "'";
}

std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> bodies;
  const std::string folded = lower(html);
  size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    const size_t name_end = at + 7;
    if (name_end < folded.size() && !std::isspace(static_cast<unsigned char>(folded[name_end])) &&
        folded[name_end] != '>') {
      at = name_end;
      continue;
    }
    const size_t open_end = folded.find('>', name_end);
    if (open_end == std::string::npos) break;
    const size_t close = folded.find("</script", open_end);
    if (close == std::string::npos) break;
    const std::string attributes = folded.substr(name_end, open_end - name_end);
    bool has_src = false;
    for (size_t p = attributes.find("src"); p != std::string::npos; p = attributes.find("src", p + 3)) {
      const bool starts = p == 0 || std::isspace(static_cast<unsigned char>(attributes[p - 1]));
      size_t q = p + 3;
      while (q < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[q]))) ++q;
      if (starts && q < attributes.size() && attributes[q] == '=') has_src = true;
    }
    if (!has_src) bodies.push_back(html.substr(open_end + 1, close - open_end - 1));
    at = close + 8;
  }
  return bodies;
}

std::string with_build_values(std::string script, const std::string& service_origin) {
  constexpr std::string_view placeholder = "__QUORVEL_SERVICE_ORIGIN__";
  const bool plain = !service_origin.empty() && std::ranges::all_of(service_origin, [](unsigned char c) {
    return c > 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '\'' && c != '`' && c != '<' && c != '>';
  });
  if (!plain) throw std::runtime_error("the service origin is empty or not plain ASCII: " + service_origin);
  const std::string literal = '"' + service_origin + '"';
  for (size_t at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at)) {
    script.replace(at, placeholder.size(), literal);
    at += literal.size();
  }
  return script;
}

std::string generate_source(const fs::path& ui, const fs::path& studio_init, const fs::path& feedback_note,
                            const fs::path& lockup_svg, const std::string& service_origin) {
  const auto script = [&](const fs::path& path) { return with_build_values(read_file(path), service_origin); };
  std::map<std::string, fs::path> files;  // key -> file, in key order
  for (const auto& entry : fs::recursive_directory_iterator(ui)) {
    if (!entry.is_regular_file()) continue;
    files[asset_key(entry.path(), ui)] = entry.path();
  }

  // The service-view scripts are read from the table, so they must be in it.
  const auto key_of = [&](const fs::path& script) {
    const auto key = asset_key(script, ui);
    const auto found = files.find(key);
    if (found == files.end() || !fs::equivalent(found->second, script)) {
      throw std::runtime_error(script.string() + " is not a file under " + ui.string());
    }
    return key;
  };
  const std::string studio_key = key_of(studio_init), feedback_key = key_of(feedback_note);
  std::map<std::string, std::string> array_of;  // key -> name of its array

  std::ostringstream out;
  out << "// Generated by tools/asset_packer.cpp from ui/. Do not edit.\n"
      << "#include \"config/embedded_assets.h\"\n\n#include <cstdint>\n#include <stdexcept>\n#include <string>\n\n"
      << "#include \"config/asset_response.h\"\n\nnamespace quorvel {\nnamespace {\n\n"
      << "std::string unpacked(std::span<const std::uint8_t> stream) {\n"
      << "  auto text = brotli_decompress(stream);\n"
      << "  if (!text) throw std::logic_error(\"a packed script does not decompress: \" + text.error());\n"
      << "  return std::move(*text);\n}\n\n";
  std::vector<std::string> script_hashes;
  std::map<std::string, std::vector<std::string>> page_hashes;
  std::ostringstream table;
  size_t index = 0;
  for (const auto& [key, path] : files) {
    const std::string plain = is_script(path) ? script(path) : read_file(path);
    const std::string name = "kAsset" + std::to_string(index++);
    array_of[key] = name;
    out << c_array(name, compress(plain));
    table << "  table.assets.emplace(" << c_string(key) << ", std::span<const std::uint8_t>(" << name << ", sizeof "
          << name << "));\n";
    if (is_script(path)) script_hashes.push_back(csp_hash(plain));
    if (const auto extension = lower(path.extension().string()); extension == ".html" || extension == ".htm") {
      auto& hashes = page_hashes[key];
      for (const auto& body : inline_scripts(plain)) hashes.push_back(csp_hash(body));
    }
  }
  std::sort(script_hashes.begin(), script_hashes.end());
  for (const auto& hash : script_hashes) table << "  table.global_script_hashes.push_back(" << c_string(hash) << ");\n";
  for (const auto& [key, hashes] : page_hashes) {
    table << "  table.page_script_hashes[" << c_string(key) << "] = {";
    for (const auto& hash : hashes) table << c_string(hash) << ", ";
    table << "};\n";
  }

  out << unpacked_copy("embedded_studio_init_script", array_of.at(studio_key));
  out << unpacked_copy("embedded_feedback_note_script", array_of.at(feedback_key));
  out << plain_copy("embedded_lockup_svg", "kLockupSvg", read_file(lockup_svg));
  out << "}  // namespace\n\nAssetTable embedded_asset_table() {\n  AssetTable table;\n"
      << table.str() << "  return table;\n}\n\n}  // namespace quorvel\n";

  return out.str();
}

}  // namespace quorvel::packer
