#pragma once

// A parsed value written back as compact JSON text the way the nlohmann reader
// and writer would leave it: each object's members in ascending byte order of
// their keys, the last of repeated keys kept.

#include <simdjson.h>

#include <string>

namespace quorvel {

// The value must nest no deeper than the parser allowed: each level recurses once.
void append_sorted_json(std::string& out, simdjson::dom::element value);

}  // namespace quorvel
