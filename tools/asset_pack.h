#pragma once

// The pieces of the asset packer, apart from its command line.

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::packer {

std::string read_file(const std::filesystem::path& path);
// One brotli stream.
std::string compress(const std::string& plain);
// "'sha256-<base64>'", as a content-security policy lists a script.
std::string csp_hash(const std::string& text);
// The bodies of <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html);
// A script with the build's values filled in: every `__QUORVEL_SERVICE_ORIGIN__`
// becomes the configured service origin as a string literal. Throws for an
// origin that is not plain text to put between quotes.
std::string with_build_values(std::string script, const std::string& service_origin);
// The C++ source of the asset table, the accessors of the two service-view
// scripts (which must be files under `ui`, read back from the table) and the
// plain copy of the lockup; the scripts get the build's values.
std::string generate_source(const std::filesystem::path& ui, const std::filesystem::path& studio_init,
                            const std::filesystem::path& feedback_note, const std::filesystem::path& lockup_svg,
                            const std::string& service_origin);

}  // namespace quorvel::packer
