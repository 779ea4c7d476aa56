// Build step: packs every file under ui/ into C++ source as brotli streams,
// with the CSP hashes of its scripts, plus the accessors of the texts that the
// service views inject (the two scripts from the table, the lockup as a plain
// copy). Scripts get the build's values (the service origin).
// Usage:
//   asset_packer <ui dir> <studio-init.js> <feedback-note.js> <lockup.svg> <service origin> <out.cpp>

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "asset_pack.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: asset_packer <ui dir> <studio-init.js> <feedback-note.js> <lockup.svg> <service origin> "
                 "<out.cpp>\n";
    return 2;
  }
  try {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
    const std::string text = quorvel::packer::generate_source(argv[1], argv[2], argv[3], argv[4], argv[5]);
    const fs::path target = argv[6];
    const fs::path temporary = target.string() + ".tmp";
    {
      std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
      file << text;
      if (!file) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, target);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "asset_packer: " << error.what() << "\n";
    return 1;
  }
}
