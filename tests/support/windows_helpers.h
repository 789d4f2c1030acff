// Small helpers of the Windows test support: text between UTF-8 and
// UTF-16, failed calls turned into exceptions, files for a child's standard
// streams, the programs beside the test program.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace korven::testing {

// Throws with `what` and the Windows error when `ok` is false.
void check(bool ok, const char* what);

std::wstring wide(const std::string& text);
std::string narrow(const std::wstring& text);

// The file at `path` (UTF-8), opened so that a child process inherits it.
HANDLE inheritableFile(const std::string& path, DWORD access,
                       DWORD disposition);
// CreateProcessW with inherited handles and no new environment: the
// program and arguments `line`, started with `flags` in `directory`. Tried
// again, after a short pause, up to 5 times in all while the system gives
// ERROR_INTERNAL_ERROR, as Wine does now and then under load; false, with
// the last error, when no start succeeds.
bool createProcess(std::wstring& line, DWORD flags,
                   const std::wstring& directory, STARTUPINFOW& startup,
                   PROCESS_INFORMATION& process);

// Closes `handle` unless it is none, and makes it none.
void closeHandle(HANDLE& handle);

// The program `name` in the test program's own folder, where the build
// puts every program under test.
std::filesystem::path programBesideTests(const wchar_t* name);

}  // namespace korven::testing
