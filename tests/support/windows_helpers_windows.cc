#include <windows.h>

#include <stdexcept>

#include "support/windows_helpers.h"

namespace korven::testing {

void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + ": Windows error " +
                             std::to_string(GetLastError()));
  }
}

std::wstring wide(const std::string& text) {
  std::wstring result(text.size() + 1, L'\0');
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, result.data(),
                          static_cast<int>(result.size()));
  check(length > 0, "MultiByteToWideChar");
  result.resize(static_cast<std::size_t>(length - 1));
  return result;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr,
                                         0, nullptr, nullptr);
  check(length > 0, "WideCharToMultiByte");
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), length,
                      nullptr, nullptr);
  return result;
}

HANDLE inheritableFile(const std::string& path, DWORD access,
                       DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE file = CreateFileW(wide(path).c_str(), access,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  check(file != INVALID_HANDLE_VALUE, "CreateFileW");
  return file;
}

bool createProcess(std::wstring& line, DWORD flags,
                   const std::wstring& directory, STARTUPINFOW& startup,
                   PROCESS_INFORMATION& process) {
  constexpr int TRIES = 5;
  for (int tried = 1;; ++tried) {
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                       nullptr, directory.c_str(), &startup, &process) != 0)
      return true;
    if (GetLastError() != ERROR_INTERNAL_ERROR || tried == TRIES) return false;
    Sleep(50 * tried);
  }
}

void closeHandle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

std::filesystem::path programBesideTests(const wchar_t* name) {
  std::wstring self(MAX_PATH, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  check(length > 0 && length < self.size(), "GetModuleFileNameW");
  self.resize(length);
  return std::filesystem::path(self).parent_path() / name;
}

}  // namespace korven::testing
