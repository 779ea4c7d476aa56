#pragma once

// A scratch data directory whose `feedback` folder holds `count` note files,
// each with one image of `image_bytes` base64 bytes, their times shuffled so
// that a list has to sort (and, past 200, drop) notes.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "feedback/note_json.h"

namespace quorvel::bench {

inline std::filesystem::path make_note_folder(const std::string& name, size_t count, size_t image_bytes) {
  const auto root =
      std::filesystem::temp_directory_path() / ("quorvel-bench-" + std::to_string(::getpid()) + "-" + name);
  const auto notes = root / "feedback";
  std::filesystem::create_directories(notes);
  std::string payload(image_bytes, 'A');
  for (size_t i = 0; i < count; ++i) {
    char id[48];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012zx", i);
    for (size_t k = i % 7; k < payload.size(); k += 7) payload[k] = "abcXYZ019+/"[(k + i) % 11];
    const uint64_t created_at = 1'700'000'000'000ULL + (i * 7919) % count;
    SavedNote saved{Note{id,
                         "제목 " + std::to_string(i),
                         "설명\n두 번째 줄",
                         "/studio/posts",
                         "ws_01",
                         {{"screen.png", "data:image/png;base64," + payload}}},
                    created_at, "open"};
    std::ofstream(notes / (std::string(id) + ".json"), std::ios::binary) << saved_note_to_pretty_json(saved).value();
  }
  return root;
}

}  // namespace quorvel::bench
