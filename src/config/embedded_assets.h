#pragma once

// The assets built into the program from ui/ by tools/asset_packer.cpp, and
// the plain texts the service views' script is made of.

#include <string_view>

#include "config/asset_table.h"

namespace quorvel {

AssetTable embedded_asset_table();

std::string_view embedded_studio_init_script();    // ui/studio-init.js, byte for byte, from the table
std::string_view embedded_feedback_note_script();  // ui/feedback-note.js, byte for byte, from the table
std::string_view embedded_lockup_svg();            // icons/service-page-lockup.svg, for the service pages

}  // namespace quorvel
