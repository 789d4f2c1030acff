// The parts of the tests' own system calls that are the same on every
// system.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/test_system.h"

namespace korven::testing {

namespace {

// Where a death test's process finds the folder of the test that started
// it.
constexpr const char* SHARED_FOLDER = "KORVEN_TEST_DEATH_TEST_FOLDER";

// What the standard streams of the C library hold goes out before their
// descriptors change.
void flushStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
}

// Puts `stream` back on `saved`, its own descriptor kept aside, or closes
// it when it had none.
void putBack(int stream, int saved) {
  if (saved >= 0) {
    redirectStream(stream, saved);
    closeDescriptor(saved);
  } else {
    closeDescriptor(stream);
  }
}

}  // namespace

namespace {

// Adds the names in `folder` to `names`, each after `prefix`; the folders
// that are no links are walked too.
void addNamesIn(const std::filesystem::path& folder, const std::string& prefix,
                std::set<std::string>& names) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::u8string own = entry.path().filename().u8string();
    const std::string name = prefix + std::string(own.begin(), own.end());
    names.insert(name);
    if (entry.symlink_status(error).type() ==
        std::filesystem::file_type::directory) {
      addNamesIn(entry.path(), name + "/", names);
    }
  }
}

}  // namespace

std::set<std::string> namesBelow(const std::string& path) {
  std::set<std::string> names;
  const std::filesystem::path folder(std::u8string(path.begin(), path.end()));
  addNamesIn(folder, "", names);
  return names;
}

RedirectedStreams::RedirectedStreams(const std::string& path,
                                     const std::vector<int>& streams)
    : file_(openOrCreate(path)), streams_(streams) {
  if (file_ < 0) return;
  flushStreams();
  for (const int stream : streams_) {
    saved_.push_back(duplicateDescriptor(stream));
    redirectStream(stream, file_);
  }
}

RedirectedStreams::~RedirectedStreams() { restore(); }

void RedirectedStreams::restore() {
  if (file_ < 0) return;
  flushStreams();
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    putBack(streams_[i], saved_[i]);
  }
  closeDescriptor(file_);
  file_ = -1;
}

ClosedStream::ClosedStream(int stream)
    : stream_(stream), saved_(duplicateDescriptor(stream)) {
  closeDescriptor(stream_);
}

ClosedStream::~ClosedStream() { restore(); }

void ClosedStream::restore() {
  if (restored_) return;
  restored_ = true;
  putBack(stream_, saved_);
}

DeathTestFolder::DeathTestFolder() {
  if (const char* shared = std::getenv(SHARED_FOLDER);
      shared != nullptr && *shared != '\0') {
    path_ = shared;
    return;
  }
  owned_ = std::make_unique<TempFolder>();
  path_ = owned_->path();
  setEnvironment(SHARED_FOLDER, path_);
}

DeathTestFolder::~DeathTestFolder() {
  if (owned_) setEnvironment(SHARED_FOLDER, "");
}

}  // namespace korven::testing
