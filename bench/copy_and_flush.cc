// korven_copy_and_flush A B RESULT: the least a correct run must do with its
// files, for bench/whole-run.sh to time korven against. It reads A and B and
// writes their bytes, as many as it read, into a new file beside RESULT,
// puts that file on the disk (fsync) and renames it onto RESULT, as korven
// publishes a result. Reads and writes of 64 KiB, as korven's; static
// storage, no library beyond the C library. Exits 1 on any failure.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::array<char, 65536> piece;

bool writeAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t wrote = write(fd, bytes, count);
    if (wrote < 0) return false;
    bytes += wrote;
    count -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// Copies every byte of the file `name` to `out`.
bool copyFile(const char* name, int out) {
  const int in = open(name, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  ssize_t got = 0;
  while ((got = read(in, piece.data(), piece.size())) > 0) {
    if (!writeAll(out, piece.data(), static_cast<std::size_t>(got))) break;
  }
  return close(in) == 0 && got == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: korven_copy_and_flush A B RESULT\n", stderr);
    return 2;
  }
  const std::string temporary = std::string(argv[3]) + ".copy-and-flush";
  const int out =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const bool done = out >= 0 && copyFile(argv[1], out) &&
                    copyFile(argv[2], out) && fsync(out) == 0 &&
                    close(out) == 0 && rename(temporary.c_str(), argv[3]) == 0;
  if (!done) {
    std::perror("korven_copy_and_flush");
    unlink(temporary.c_str());
    return 1;
  }
  return 0;
}
