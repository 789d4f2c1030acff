// The parts of the program runner that are the same on every system.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/program_runner.h"

namespace korven::testing {

namespace {

// A path from its UTF-8 bytes, also on Windows.
std::filesystem::path utf8Path(const std::string& path) {
  return {std::u8string(path.begin(), path.end())};
}

}  // namespace

std::string readFile(const std::string& path) {
  std::ifstream in(utf8Path(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(utf8Path(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("could not write test file " + path);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::write(const std::string& name,
                       const std::string& bytes) const {
  writeFile(pathOf(name), bytes);
}

void TempFolder::makeFolders(const std::string& name) const {
  std::filesystem::create_directories(utf8Path(pathOf(name)));
}

std::string TempFolder::read(const std::string& name) const {
  return readFile(pathOf(name));
}

bool TempFolder::exists(const std::string& name) const {
  std::error_code error;
  return std::filesystem::exists(
      std::filesystem::symlink_status(utf8Path(pathOf(name)), error));
}

}  // namespace korven::testing
