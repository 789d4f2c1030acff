// A program that reads its console and leaves Ctrl+C to the system: the
// console tests compare how Ctrl+C ends korven with how it ends this one.
// It never ends by itself while its console gives input.
#include <windows.h>

#include <array>

int main() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::array<wchar_t, 256> units;
  DWORD got = 0;
  while (ReadConsoleW(input, units.data(), static_cast<DWORD>(units.size()),
                      &got, nullptr) != 0) {
  }
  return 1;
}
