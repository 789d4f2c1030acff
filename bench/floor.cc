// korven_floor A B RESULT BYTES: the least any complete run must do with
// its files, for bench/whole-run.sh to time korven against. It reads A and
// B whole and holds them, writes BYTES bytes (as many as korven's result
// has; the held bytes over and over) into a new file beside RESULT, puts
// that file on the disk (fsync), renames it onto RESULT and puts the folder
// on the disk (fsync). Reads and writes of 64 KiB, as korven's; static
// storage, no library beyond the C library. Exits 1 on any failure.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t PIECE = 65536;

// A and B, one after the other: far more room than data sets of 3000 rows
// take; only the pages used are touched.
std::array<char, std::size_t{64} << 20> held;
std::size_t heldBytes = 0;

// Appends the whole file `name` to the held bytes.
bool hold(const char* name) {
  const int in = open(name, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  ssize_t got = 0;
  while (held.size() - heldBytes >= PIECE &&
         (got = read(in, held.data() + heldBytes, PIECE)) > 0)
    heldBytes += static_cast<std::size_t>(got);
  return close(in) == 0 && got == 0;
}

bool writeAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t wrote = write(fd, bytes, count);
    if (wrote < 0) return false;
    bytes += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// Writes `count` bytes to `out`: the held bytes, from the start again at
// their end, in pieces of at most PIECE bytes.
bool writeResult(int out, std::size_t count) {
  std::size_t at = 0;
  while (count > 0) {
    if (at == heldBytes) at = 0;
    const std::size_t piece = std::min({count, PIECE, heldBytes - at});
    if (!writeAll(out, held.data() + at, piece)) return false;
    at += piece;
    count -= piece;
  }
  return true;
}

// The folder that holds `name`.
std::string folderOf(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(name.substr(0, slash == 0 ? 1 : slash));
}

bool syncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  return close(fd) == 0 && synced;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long long bytes =
      argc == 5 ? std::strtoull(argv[4], &end, 10) : 0;
  if (argc != 5 || end == argv[4] || *end != '\0') {
    std::fputs("usage: korven_floor A B RESULT BYTES\n", stderr);
    return 2;
  }
  const std::string temporary = std::string(argv[3]) + ".floor";
  const bool holding = hold(argv[1]) && hold(argv[2]) && heldBytes > 0;
  const int out = holding ? open(temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
                          : -1;
  const bool done = out >= 0 && writeResult(out, bytes) && fsync(out) == 0 &&
                    close(out) == 0 &&
                    rename(temporary.c_str(), argv[3]) == 0 &&
                    syncFolder(folderOf(argv[3]));
  if (!done) {
    std::perror("korven_floor");
    if (out >= 0) unlink(temporary.c_str());
    return 1;
  }
  return 0;
}
