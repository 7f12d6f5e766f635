/*
 * Puts each scratch directory under the system's temporary directory and does plain whole-file
 * reads and writes in it by name.
 */
#include "support/scratch.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace testsupport {

ScratchDir::ScratchDir() {
  // A new directory with a random name (mkdtemp does not exist on Windows).
  std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / ("buyorders-test-" + std::to_string(random()));
    std::error_code ec;
    // create_directory returns false when the name is already taken, and the loop then draws
    // another random number.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
  path_ = (base / "buyorders-test").string();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The overload with an error code reports failure without throwing, which matters inside a
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::file(const std::string& name) const {
  return path_ + "/" + name;
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string ScratchDir::read(const std::string& name) const {
  std::ifstream f(file(name), std::ios::binary);
  std::ostringstream s;
  // A file that is missing or empty leaves s empty, so the result is "".
  s << f.rdbuf();
  return s.str();
}

bool ScratchDir::exists(const std::string& name) const {
  return std::filesystem::exists(file(name));
}

}  // namespace testsupport
