// The program runner on Windows: korven.exe beside the test program, started
// with CreateProcess, its standard streams on pipes or files.
#include <windows.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "support/program_runner.h"
#include "support/windows_helpers.h"

namespace korven::testing {

namespace {

std::filesystem::path programPath(Program program = Program::Korven) {
  switch (program) {
    case Program::FatalProbe:
      return programBesideTests(L"fatal_probe.exe");
    case Program::FaultProbe:
      return programBesideTests(L"fault_probe.exe");
    case Program::Korven:
      break;
  }
  return programBesideTests(L"korven.exe");
}

// A command line that gives the program exactly `arguments`, quoted as the
// runtime parses them.
std::wstring commandLine(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments) {
  std::wstring line = L"\"" + program.wstring() + L"\"";
  for (const std::string& argument : arguments) {
    line += L" \"";
    std::size_t backslashes = 0;
    for (const wchar_t c : wide(argument)) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L"\"";
  }
  return line;
}

// A pipe of which only `childEnd` (0: the read end, 1: the write end) is
// passed on to the child.
void createPipe(HANDLE ends[2], int childEnd) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Large enough that the test's input never waits for the program to read.
  check(CreatePipe(&ends[0], &ends[1], &inherit, 1 << 20) != 0, "CreatePipe");
  check(SetHandleInformation(ends[1 - childEnd], HANDLE_FLAG_INHERIT, 0) != 0,
        "SetHandleInformation");
}

PROCESS_INFORMATION startProcess(const TempFolder& folder, Program program,
                                 const std::vector<std::string>& arguments,
                                 HANDLE input, HANDLE output, HANDLE errors) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  std::wstring line = commandLine(programPath(program), arguments);
  const std::wstring directory = wide(folder.path());
  PROCESS_INFORMATION process{};
  check(createProcess(line, CREATE_NO_WINDOW, directory, startup, process),
        "CreateProcessW");
  CloseHandle(process.hThread);
  return process;
}

std::string readAll(HANDLE handle) {
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(handle, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
    bytes.append(chunk, got);
  }
  return bytes;
}

void writeAll(HANDLE handle, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    DWORD put = 0;
    // The program may end before it has read everything.
    if (WriteFile(handle, bytes.data() + sent,
                  static_cast<DWORD>(bytes.size() - sent), &put,
                  nullptr) == 0 ||
        put == 0) {
      return;
    }
    sent += put;
  }
}

int waitForExit(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  check(GetExitCodeProcess(process, &code) != 0, "GetExitCodeProcess");
  return static_cast<int>(code);
}

// RunningProgram keeps its handles as integers, as the POSIX runner keeps
// a process id and descriptors.
HANDLE handleOf(std::intptr_t kept) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(kept);
}

}  // namespace

TempFolder::TempFolder() {
  std::random_device seed;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    const auto candidate = base / ("korven-test-" + std::to_string(seed()) +
                                   std::to_string(seed()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.generic_string();
      return;
    }
  }
}

bool runningAsRoot() { return false; }

int setUmask(int) { throw std::runtime_error("no umask to set on Windows"); }

bool endedAsBySignal(const RunResult& run, int signal) {
  const auto status = static_cast<DWORD>(run.exitStatus);
  switch (signal) {
    case SIGSEGV:
      return status == EXCEPTION_ACCESS_VIOLATION ||
             status == EXCEPTION_STACK_OVERFLOW;
    case SIGFPE:
      return status == EXCEPTION_INT_DIVIDE_BY_ZERO;
    case SIGILL:
      return status == EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGABRT:
      return status == 3;
    default:
      return false;
  }
}

bool canRunAsAnotherUser() { return false; }
bool canSendSignals() { return false; }
bool hasFileModes() { return false; }
bool hasSymbolicLinks() { return false; }
bool hasFullDevice() { return false; }
bool hasZeroDevice() { return false; }
bool backslashSeparatesFolders() { return true; }
bool hasDeviceNames() { return true; }
bool readsShellWords() { return false; }
bool marksEveryUtf8Result() { return true; }
bool hasControlCharactersInNames() { return false; }
bool hasSharingModes() { return true; }

namespace {

// Holds a new file open in a folder of its own as korven holds its files;
// what `change(folder, name)` finds it can do to the file's name meanwhile.
template <typename Change>
bool withFileHeldOpen(Change change) {
  const TempFolder folder;
  const std::wstring held = wide(folder.pathOf("held"));
  HANDLE file =
      CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  check(file != INVALID_HANDLE_VALUE, "CreateFileW");
  const bool answer = change(folder, held);
  closeHandle(file);
  return answer;
}

}  // namespace

bool canRenameOntoOpenFiles() {
  static const bool answer =
      withFileHeldOpen([](const TempFolder& folder, const std::wstring& held) {
        folder.write("other", "");
        return MoveFileExW(wide(folder.pathOf("other")).c_str(), held.c_str(),
                           MOVEFILE_REPLACE_EXISTING) != 0;
      });
  return answer;
}

bool removedOpenFilesLoseTheirName() {
  static const bool answer = withFileHeldOpen([](const TempFolder&,
                                                 const std::wstring& held) {
    if (DeleteFileW(held.c_str()) == 0) return false;
    HANDLE again = CreateFileW(
        held.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool reached = again != INVALID_HANDLE_VALUE;
    closeHandle(again);
    return !reached;
  });
  return answer;
}

HeldFile::HeldFile(const std::string& path, bool shareReading) {
  const HANDLE file =
      CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                  shareReading ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  check(file != INVALID_HANDLE_VALUE, "CreateFileW");
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

HeldFile::~HeldFile() { CloseHandle(handleOf(handle_)); }

std::string fileInUseText() {
  std::wstring text(512, L'\0');
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, ERROR_SHARING_VIOLATION, 0, text.data(),
                     static_cast<DWORD>(text.size()), nullptr);
  check(length > 0, "FormatMessageW");
  while (length > 0 && std::wstring_view(L"\r\n ").find(text[length - 1]) !=
                           std::wstring_view::npos) {
    --length;
  }
  return narrow(text.substr(0, length));
}

std::string copyProgramInto(const TempFolder& folder) {
  std::string copy = folder.pathOf(".korven-under-test.exe");
  if (!folder.exists(".korven-under-test.exe")) {
    std::filesystem::copy_file(programPath(), copy);
  }
  return copy;
}

namespace {

// Where a run's standard streams come from and go: files in its folder,
// and the pipes it asks for (both ends; INVALID_HANDLE_VALUE where there is
// none).
struct Streams {
  std::string inputPath;
  std::string outputPath;
  std::string errorPath;
  HANDLE input[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  HANDLE output[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
  HANDLE errors = INVALID_HANDLE_VALUE;
};

// Writes the input file, opens the files and makes the pipes that
// `options` ask for; a closed pipe has lost its reader before the program
// starts.
Streams openStreams(const TempFolder& folder, const RunOptions& options) {
  Streams streams{.inputPath = folder.pathOf(".stdin"),
                  .outputPath = folder.pathOf(".stdout"),
                  .errorPath = folder.pathOf(".stderr")};
  if (options.inputKind == Channel::RegularFile) {
    folder.write(".stdin", options.input);
    streams.input[0] =
        inheritableFile(streams.inputPath, GENERIC_READ, OPEN_EXISTING);
  } else {
    createPipe(streams.input, 0);
  }
  if (options.outputKind == Channel::RegularFile) {
    streams.output[1] =
        inheritableFile(streams.outputPath, GENERIC_WRITE, CREATE_ALWAYS);
  } else {
    createPipe(streams.output, 1);
  }
  if (options.outputKind == Channel::ClosedPipe) closeHandle(streams.output[0]);
  streams.errors =
      inheritableFile(streams.errorPath, GENERIC_WRITE, CREATE_ALWAYS);
  return streams;
}

}  // namespace

RunResult runProgram(const TempFolder& folder, const RunOptions& options) {
  if (options.asUnprivilegedUser) {
    throw std::runtime_error("no other user to run as on Windows");
  }
  Streams streams = openStreams(folder, options);
  PROCESS_INFORMATION process =
      startProcess(folder, options.program, options.arguments, streams.input[0],
                   streams.output[1], streams.errors);
  closeHandle(streams.input[0]);
  closeHandle(streams.output[1]);
  closeHandle(streams.errors);

  RunResult result;
  if (options.inputKind != Channel::RegularFile) {
    writeAll(streams.input[1], options.input);
    closeHandle(streams.input[1]);
  }
  if (options.outputKind == Channel::Pipe) {
    result.output = readAll(streams.output[0]);
    closeHandle(streams.output[0]);
  }
  result.exitStatus = waitForExit(process.hProcess);
  CloseHandle(process.hProcess);
  if (options.outputKind == Channel::RegularFile) {
    result.output = readFile(streams.outputPath);
  }
  result.errors = readFile(streams.errorPath);
  std::error_code ignored;
  for (const std::string* path :
       {&streams.inputPath, &streams.outputPath, &streams.errorPath}) {
    std::filesystem::remove(*path, ignored);
  }
  return result;
}

RunningProgram::RunningProgram(const TempFolder& folder,
                               const std::vector<std::string>& arguments,
                               bool /*nonBlockingInput*/, Program program,
                               const std::vector<int>& /*ignoredSignals*/)
    : errorPath_(folder.path() + "/.stderr-running") {
  HANDLE input[2];
  HANDLE output[2];
  createPipe(input, 0);
  createPipe(output, 1);
  HANDLE errors = inheritableFile(errorPath_, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process =
      startProcess(folder, program, arguments, input[0], output[1], errors);
  CloseHandle(input[0]);
  CloseHandle(output[1]);
  CloseHandle(errors);
  process_ = reinterpret_cast<std::intptr_t>(process.hProcess);
  input_ = reinterpret_cast<std::intptr_t>(input[1]);
  output_ = reinterpret_cast<std::intptr_t>(output[0]);
}

RunningProgram::~RunningProgram() {
  if (process_ != -1) {
    const auto process = handleOf(process_);
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
  if (input_ != -1) CloseHandle(handleOf(input_));
  if (output_ != -1) CloseHandle(handleOf(output_));
}

bool RunningProgram::readUntil(const std::string& text, int timeoutMs) {
  const auto pipe = handleOf(output_);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (shown_.find(text) == std::string::npos) {
    DWORD waiting = 0;
    if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) == 0) {
      return false;  // the program closed its end
    }
    if (waiting == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Sleep(5);
      continue;
    }
    char chunk[4096];
    DWORD got = 0;
    if (ReadFile(pipe, chunk, std::min<DWORD>(waiting, sizeof chunk), &got,
                 nullptr) == 0) {
      return false;
    }
    shown_.append(chunk, got);
  }
  return true;
}

void RunningProgram::type(const std::string& bytes) {
  DWORD put = 0;
  check(WriteFile(handleOf(input_), bytes.data(),
                  static_cast<DWORD>(bytes.size()), &put, nullptr) != 0 &&
            put == bytes.size(),
        "type");
}

void RunningProgram::closeInput() {
  if (input_ != -1) CloseHandle(handleOf(input_));
  input_ = -1;
}

void RunningProgram::sendSignal(int) {
  throw std::runtime_error("no signals to send on Windows");
}

RunResult RunningProgram::wait() {
  closeInput();
  shown_ += readAll(handleOf(output_));
  RunResult result;
  const auto process = handleOf(process_);
  result.exitStatus = waitForExit(process);
  CloseHandle(process);
  process_ = -1;
  result.output = shown_;
  result.errors = readFile(errorPath_);
  return result;
}

}  // namespace korven::testing
