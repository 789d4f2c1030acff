// The console session: the test process makes a new console, opens its
// input and its screen buffer, and starts the program on it.
//
// What Wine 8 does, found by trying it:
// - A process started from a shell without a terminal has no usable
//   console (GetConsoleProcessList fails). AllocConsole after FreeConsole
//   then makes one; without a display it still succeeds, but the console's
//   handles refuse every call, so the session checks them.
// - Handles opened on CONIN$ and CONOUT$ keep working after FreeConsole.
//   That gives the program a console of its own: the test starts it
//   suspended on the test's console, leaves the console and lets it run.
//   GetConsoleProcessList then counts the program alone, 1, and 2 while
//   the test stays attached.
// - A typed Ctrl+C key event and GenerateConsoleCtrlEvent both reach the
//   control handlers of every attached process, on a thread of their own.
//   A pending ReadConsoleW does not end: it goes on waiting until the
//   default handler ends the process, with exit status 0 (Windows gives
//   STATUS_CONTROL_C_EXIT).
// - Ctrl+Z typed at the start of a line reaches ReadConsoleW as the unit
//   0x1A, followed by CR LF after Return.
#include "support/console_session.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "support/windows_helpers.h"

namespace korven::testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int TIMEOUT_MS = 10000;
constexpr DWORD POLL_MS = 20;

// Ctrl+C typed for the program reaches the test process too, when it
// shares the console.
BOOL WINAPI keepTestRunning(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

// Installed once, before the first console, and never removed: the event
// reaches the test process on a thread of its own, which may come after a
// session has freed its console. Without the handler, the default one would
// end the whole test program, under Wine with status 0.
void keepTestRunningOnControlEvents() {
  static const bool installed =
      SetConsoleCtrlHandler(keepTestRunning, TRUE) != 0;
  if (!installed) throw std::runtime_error("SetConsoleCtrlHandler failed");
}

struct Key {
  wchar_t character;
  WORD virtualKey;
  DWORD controlKeys;
};

// The keys that are no plain characters. Any other character is typed
// with the virtual key that makes it, or none (as an input method gives
// Japanese characters).
constexpr std::array<Key, 4> SPECIAL_KEYS = {{
    {L'\r', VK_RETURN, 0},
    {L'\b', VK_BACK, 0},
    {L'\x1a', 'Z', LEFT_CTRL_PRESSED},
    {L'\x03', 'C', LEFT_CTRL_PRESSED},
}};

Key keyFor(wchar_t character) {
  for (const Key& key : SPECIAL_KEYS) {
    if (key.character == character) return key;
  }
  const SHORT scan = character < 0x80 ? VkKeyScanW(character) : -1;
  const WORD virtualKey = scan == -1 ? 0 : static_cast<WORD>(scan & 0xFF);
  return {character, virtualKey, 0};
}

INPUT_RECORD keyEvent(const Key& key, bool down) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& event = record.Event.KeyEvent;
  event.bKeyDown = down ? TRUE : FALSE;
  event.wRepeatCount = 1;
  event.wVirtualKeyCode = key.virtualKey;
  event.wVirtualScanCode =
      static_cast<WORD>(MapVirtualKeyW(key.virtualKey, MAPVK_VK_TO_VSC));
  event.uChar.UnicodeChar = key.character;
  event.dwControlKeyState = key.controlKeys;
  return record;
}

HANDLE openConsoleHandle(const wchar_t* name) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     OPEN_EXISTING, 0, nullptr);
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

std::string windowsError(const char* what) {
  return std::string(what) + " failed: Windows error " +
         std::to_string(GetLastError());
}

std::string shown(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += std::to_string(i + 1) + ": [" + lines[i] + "]\n";
  }
  return text;
}

}  // namespace

class ConsoleSession::Run {
 public:
  Run(const TempFolder& folder, const ConsoleOptions& options)
      : outputPath_(folder.pathOf(".stdout-console")) {
    for (std::size_t i = 0; i < STANDARD_HANDLES.size(); ++i) {
      savedStandardHandles_[i] = GetStdHandle(STANDARD_HANDLES[i]);
    }
    keepTestRunningOnControlEvents();
    if (!openConsole(options.codePage)) return;
    start(folder, options);
  }

  ~Run() {
    if (process_ != INVALID_HANDLE_VALUE &&
        WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, INFINITE);
    }
    closeHandle(process_);
    closeHandle(outputFile_);
    closeHandle(input_);
    closeHandle(screen_);
    if (attached_) FreeConsole();
    for (std::size_t i = 0; i < STANDARD_HANDLES.size(); ++i) {
      SetStdHandle(STANDARD_HANDLES[i], savedStandardHandles_[i]);
    }
    DeleteFileW(wide(outputPath_).c_str());
  }

  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  const std::string& problem() const { return problem_; }

  std::vector<std::string> screen() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    check(GetConsoleScreenBufferInfo(screen_, &info) != 0,
          "GetConsoleScreenBufferInfo");
    std::vector<std::string> lines;
    std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
      DWORD got = 0;
      check(ReadConsoleOutputCharacterW(screen_, cells.data(),
                                        static_cast<DWORD>(cells.size()),
                                        COORD{0, row}, &got) != 0,
            "ReadConsoleOutputCharacterW");
      std::wstring line = cells.substr(0, got);
      line.erase(line.find_last_not_of(L' ') + 1);
      lines.push_back(narrow(line));
    }
    return lines;
  }

  // Reads the screen until `holds` is true of it, the program has ended,
  // or the time is up, and returns the screen last read.
  std::vector<std::string> screenOnceItHolds(
      const std::function<bool(const std::vector<std::string>&)>& holds) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(TIMEOUT_MS);
    for (;;) {
      // Asked before the screen is read: all it wrote is on it by then.
      const bool ended = WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
      std::vector<std::string> lines = screen();
      if (holds(lines) || ended || Clock::now() > deadline) return lines;
      Sleep(POLL_MS);
    }
  }

  void type(const std::string& keys) {
    std::vector<INPUT_RECORD> events;
    for (const wchar_t character : wide(keys)) {
      const Key key = keyFor(character);
      events.push_back(keyEvent(key, true));
      events.push_back(keyEvent(key, false));
    }
    DWORD written = 0;
    check(
        WriteConsoleInputW(input_, events.data(),
                           static_cast<DWORD>(events.size()), &written) != 0 &&
            written == events.size(),
        "WriteConsoleInputW");
  }

  void closeWindow() const { PostMessageW(window_, WM_CLOSE, 0, 0); }

  bool stillRunningAfter(int ms) const {
    return WaitForSingleObject(process_, static_cast<DWORD>(ms)) ==
           WAIT_TIMEOUT;
  }

  int waitForExit() {
    if (stillRunningAfter(TIMEOUT_MS)) {
      ADD_FAILURE() << "the program did not end within " << TIMEOUT_MS
                    << " ms; the screen shows:\n"
                    << shown(screen());
      return -1;
    }
    DWORD status = 0;
    check(GetExitCodeProcess(process_, &status) != 0, "GetExitCodeProcess");
    return static_cast<int>(status);
  }

  unsigned outputCodePage() const {
    if (!attached_) {
      throw std::logic_error("the test process has left the console");
    }
    return GetConsoleOutputCP();
  }

  std::string output() const { return readFile(outputPath_); }

 private:
  static constexpr std::array<DWORD, 3> STANDARD_HANDLES = {
      STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

  // A new console for the test process, with the output code page
  // `codePage`; false, with the reason in problem_, when there is none.
  bool openConsole(unsigned codePage) {
    FreeConsole();
    if (AllocConsole() == 0) {
      problem_ = windowsError("AllocConsole");
      return false;
    }
    attached_ = true;
    input_ = openConsoleHandle(L"CONIN$");
    screen_ = openConsoleHandle(L"CONOUT$");
    if (!isConsole(input_) || !isConsole(screen_)) {
      problem_ =
          "the new console refuses its handles (Wine makes a working "
          "console only on a display: is DISPLAY set to a running X "
          "server?)";
      return false;
    }
    if (SetConsoleOutputCP(codePage) == 0) {
      problem_ = windowsError("SetConsoleOutputCP");
      return false;
    }
    return true;
  }

  void start(const TempFolder& folder, const ConsoleOptions& options) {
    if (options.outputToFile)
      outputFile_ = inheritableFile(outputPath_, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_;
    startup.hStdOutput = options.outputToFile ? outputFile_ : screen_;
    startup.hStdError = screen_;
    std::wstring line = L"\"" + programBesideTests(options.program).wstring() +
                        L"\" " + options.arguments;
    const std::wstring directory = wide(folder.path());
    PROCESS_INFORMATION process{};
    if (!createProcess(line, CREATE_SUSPENDED, directory, startup, process)) {
      problem_ = windowsError("CreateProcessW");
      return;
    }
    process_ = process.hProcess;
    // The program asks at its start who shares its console: the test
    // leaves it before the program runs.
    window_ = GetConsoleWindow();
    if (options.company == ConsoleCompany::Alone) {
      FreeConsole();
      attached_ = false;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
  }

  std::string problem_;
  std::string outputPath_;
  std::array<HANDLE, 3> savedStandardHandles_{};
  bool attached_ = false;
  HWND window_ = nullptr;  // the console's window, where it has one
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE screen_ = INVALID_HANDLE_VALUE;
  HANDLE outputFile_ = INVALID_HANDLE_VALUE;
  HANDLE process_ = INVALID_HANDLE_VALUE;
};

ConsoleSession::ConsoleSession(const TempFolder& folder,
                               const ConsoleOptions& options)
    : run_(std::make_unique<Run>(folder, options)) {}
ConsoleSession::~ConsoleSession() = default;

const std::string& ConsoleSession::problem() const { return run_->problem(); }
std::vector<std::string> ConsoleSession::screen() const {
  return run_->screen();
}

::testing::AssertionResult ConsoleSession::showsScreen(
    const std::vector<std::string>& expected) const {
  const std::vector<std::string> lines =
      run_->screenOnceItHolds([&](const std::vector<std::string>& screen) {
        return screen == expected;
      });
  if (lines == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the screen shows\n"
         << shown(lines) << "and not, as wanted,\n"
         << shown(expected);
}

::testing::AssertionResult ConsoleSession::showsText(
    const std::string& text) const {
  const auto holdsText = [&](const std::vector<std::string>& screen) {
    return std::ranges::any_of(screen, [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  };
  const std::vector<std::string> lines = run_->screenOnceItHolds(holdsText);
  if (holdsText(lines)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << text << "\" is not on the screen:\n"
         << shown(lines);
}

void ConsoleSession::type(const std::string& keys) { run_->type(keys); }
void ConsoleSession::closeWindow() { run_->closeWindow(); }
void ConsoleSession::pressCtrlBreak() {
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
}
bool ConsoleSession::stillRunningAfter(int ms) const {
  return run_->stillRunningAfter(ms);
}
int ConsoleSession::waitForExit() { return run_->waitForExit(); }
unsigned ConsoleSession::outputCodePage() const {
  return run_->outputCodePage();
}
std::string ConsoleSession::output() const { return run_->output(); }

bool consoleRequired() {
  const char* required = std::getenv("KORVEN_REQUIRE_CONSOLE");
  return required != nullptr && std::string(required) == "1";
}

}  // namespace korven::testing
