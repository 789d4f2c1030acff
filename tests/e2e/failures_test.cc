// Runs that fail, end to end, as one table: the files a run finds, its
// console input and how it is started; then its exit status, what its
// failure report holds, what the console showed, and what the files hold
// afterwards.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/outcome_helpers.h"
#include "support/expected_texts.h"
#include "support/failure_report.h"
#include "support/program_runner.h"
#include "support/stack_frames.h"
#include "support/system_features.h"

namespace korven::testing {
namespace {

// What the system must offer for a case, and why it skips without it.
struct Need {
  bool (*offered)();
  const char* lacking;
};

const Need FILE_MODES = {hasFileModes, NO_FILE_MODES};
const Need SYMBOLIC_LINKS = {
    hasSymbolicLinks,
    "the system lets only privileged users make symbolic links"};
const Need FULL_DEVICE = {hasFullDevice, "the system has no /dev/full"};
const Need SHARING_MODES = {
    hasSharingModes, "opening a file here never keeps others from writing it"};
const Need DEVICE_NAMES = {hasDeviceNames,
                           "no device names in every folder here"};
const Need NAMED_PIPES = {hasNamedPipes, "the system has no named pipes"};
const Need LOCAL_SOCKETS = {hasLocalSockets,
                            "the system has no sockets in folders"};
const Need ADVISORY_LOCKS = {hasAdvisoryLocks,
                             "no lock here as a run of the program takes it"};
const Need FOLDER_AS_INPUT = {
    canGiveAFolderAsInput,
    "the program cannot be started here with a folder as its input"};
const Need ANOTHER_USER = {
    runningAsRoot,
    "the tests run as an unprivileged user here, who can give no file to "
    "another user"};
const Need CLOSED_DESCRIPTORS = {
    canCloseStandardDescriptors,
    "the program cannot be started here without standard descriptors"};

using Files = std::vector<std::pair<std::string, std::string>>;

// What a case keeps while the run goes on: an open file, a lock, a socket.
using Holds = std::vector<std::shared_ptr<void>>;
using Preparation = std::function<void(const TempFolder&, Holds&)>;

struct Failure {
  const char* name;
  std::vector<Need> needs = {};
  Files files = {};          // name and content, written first
  Preparation prepare = {};  // after the files
  std::string input = {};
  // Where the files' permissions bind the program: as the user "nobody"
  // on POSIX systems (root passes every check), and on Windows as the
  // test's own user, for whom a read-only file is as read-only as for
  // everybody.
  bool unprivileged = false;
  Channel inputKind = Channel::Pipe;
  std::vector<int> closedDescriptors = {};
  int exitStatus = 2;
  std::string report = {};    // what standard error holds
  bool reportBegins = false;  // standard error begins with it
  std::string reportLacks = {};
  std::optional<std::string> console = {};  // all of standard output
  std::string consoleHolds = {};
  std::string consoleLacks = {};
  Files filesAfter = {};
  std::vector<std::string> absentAfter = {};
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

// The first lines of a report that `subject` could not be done with
// `action`, up to the system's message.
std::string reportHead(std::string_view subject, std::string_view action,
                       const std::string& file = {}) {
  return "korven: " + placeOf(subject, action, file) + "\nkorven: error: ";
}

void makeFolder(const TempFolder& folder, const std::string& name) {
  std::filesystem::create_directory(folder.pathOf(name));
}

// The result name is data file A: it is refused and nothing changes.
Failure resultIsDataFileA(const char* name, const std::string& nameA,
                          Preparation makeResultName,
                          std::vector<Need> needs = {}) {
  const std::string dataA = "K1,x\nK2,y\n";
  return {
      .name = name,
      .needs = std::move(needs),
      .files = {{nameA, dataA}, {"b.csv", "K1,p\n"}},
      .prepare = std::move(makeResultName),
      .input = answers(nameA, "b.csv"),
      .report = reportHead(SUBJECT_RESULT_FILE, OPENING) +
                "The result file is data file A, which is never overwritten\n",
      .console = upToPromptB(2),  // no text of the result's name
      .filesAfter = {{nameA, dataA},
                     {"b.KORVEN.csv", dataA},
                     {"b.csv", "K1,p\n"}},
  };
}

// The first line of the report names the failed step in the program's own
// words, as the rest of the dialogue.
Failure firstLine(const char* name, const std::string& input,
                  const std::string& head) {
  return {
      .name = name,
      .files = {{"a.csv", "K1\n"}},
      .prepare =
          [](const TempFolder& folder, Holds&) {
            makeFolder(folder, "sub");
            folder.write("sub/b.csv", "K1\n");
            makeFolder(folder, "sub/b.KORVEN.csv");
          },
      .input = input,
      .report = head,
      .reportBegins = true,
  };
}

// A result file that another program holds open, as a spreadsheet holds
// the file it shows, is no read-only file: the report gives the system's
// own words for it, which tell the user to close it there, and the file is
// left as it was.
Failure heldResultFile(const char* name, bool shareReading) {
  return {
      .name = name,
      .needs = {SHARING_MODES},
      .files = {{"a.csv", "K1\n"},
                {"b.csv", "K1\n"},
                {"b.KORVEN.csv", "old result\n"}},
      .prepare =
          [shareReading](const TempFolder& folder, Holds& holds) {
            holds.push_back(std::make_shared<HeldFile>(
                folder.pathOf("b.KORVEN.csv"), shareReading));
          },
      .input = "a.csv\nb.csv\n\n",
      .report = "korven: error: Cannot open file 'b.KORVEN.csv': " +
                fileInUseText() + "\n",
      .reportLacks = "opened for READ",
      .consoleLacks = resultNameText("b.KORVEN.csv"),
      .filesAfter = {{"b.KORVEN.csv", "old result\n"}},
  };
}

// A device's name (CON, PRN, AUX, NUL, COM or LPT and a digit, with or
// without an extension) names no file on Windows: as a data file it would
// read from a port or block for good, as B it would send the result to a
// device and report it saved. Each is refused at its opening.
Failure deviceName(const char* name, const std::string& fileName, bool atB) {
  return {
      .name = name,
      .needs = {DEVICE_NAMES},
      .files = {{"a.csv", "K1\n"}},
      .input = atB ? answers("a.csv", fileName) : answers(fileName, "b.csv"),
      .report = "Cannot open file '" + fileName +
                "': Is the name of a device on Windows",
  };
}

// A pipe would hand the result to whoever reads it, or make the opening
// wait; a socket cannot hold it.
Failure resultPathThatIsNoFile(const char* name, Need need, Preparation make) {
  return {
      .name = name,
      .needs = {need},
      .files = {{"a.csv", "K1\n"}, {"b.csv", "K1\n"}},
      .prepare = std::move(make),
      .input = answers("a.csv", "b.csv"),
      .report =
          "korven: error: Cannot open file 'b.KORVEN.csv': Is a "
          "pipe or a socket, not a file\n",
      .console = upToPromptB(1),  // no text of the result's name
  };
}

std::vector<Failure> failures() {
  return {
      // An earlier result reused as data file A.
      resultIsDataFileA("ResultIsDataFileAByItsName", "b.KORVEN.csv",
                        [](const TempFolder&, Holds&) {}),
      resultIsDataFileA("ResultIsDataFileAThroughASymbolicLink", "a.csv",
                        [](const TempFolder& folder, Holds&) {
                          std::filesystem::create_symlink(
                              "a.csv", folder.pathOf("b.KORVEN.csv"));
                        },
                        {SYMBOLIC_LINKS}),
      resultIsDataFileA("ResultIsDataFileAThroughAHardLink", "a.csv",
                        [](const TempFolder& folder, Holds&) {
                          std::filesystem::create_hard_link(
                              folder.pathOf("a.csv"),
                              folder.pathOf("b.KORVEN.csv"));
                        }),
      firstLine("FirstLineNamesOpeningA", "missing.csv\n",
                reportHead(SUBJECT_DATA_FILE_A, OPENING)),
      firstLine("FirstLineNamesOpeningB", "a.csv\nmissing.csv\n",
                reportHead(SUBJECT_DATA_FILE_B, OPENING)),
      firstLine("FirstLineNamesReadingNameB", "a.csv\n",
                reportHead(SUBJECT_NAME_B, READING, "stdin")),
      firstLine("FirstLineNamesOpeningTheResult", "a.csv\nsub/b.csv\n",
                reportHead(SUBJECT_RESULT_FILE, OPENING)),
      {
          .name = "UnreadableDataFile",
          .needs = {FILE_MODES},
          .files = {{"a.csv", "K1,x\n"}},
          .prepare =
              [](const TempFolder& folder, Holds&) {
                // Writable, not readable.
                setMode(folder, "a.csv",
                        static_cast<std::filesystem::perms>(0222));
              },
          .input = "a.csv\n",
          .unprivileged = true,
          .report = "Cannot open file 'a.csv': " + systemText(EACCES),
          .console = openingTexts(),
      },
      {
          .name = "DirectoryAsDataFile",
          .prepare = [](const TempFolder& folder,
                        Holds&) { makeFolder(folder, "dir.csv"); },
          .input = "dir.csv\n",
          .unprivileged = true,
          .report = "Cannot open file 'dir.csv': " + systemText(EISDIR),
      },
      // The user may read the old result file but not write it: B is
      // loaded, and the first line of the header ends the run; the file is
      // unchanged.
      {
          .name = "ReadOnlyResultFileEndsTheRunAtItsFirstLine",
          .files = {{"a.csv", "K1,x\n"},
                    {"b.csv", "K1,y\n"},
                    {"b.KORVEN.csv", "old result\n"}},
          .prepare = [](const TempFolder& folder,
                        Holds&) { setMode(folder, "b.KORVEN.csv", READ_ONLY); },
          .input = "a.csv\nb.csv\n\n",
          .unprivileged = true,
          .report = "Cannot write to file opened for READ",
          .console =
              upToPromptB(1) + resultNameText("b.KORVEN.csv") + countBText(1),
          .filesAfter = {{"b.KORVEN.csv", "old result\n"}},
      },
      {
          .name = "ResultFileThatCannotBeCreatedFailsBeforeItsName",
          .needs = {FILE_MODES},
          .files = {{"a.csv", "K1,x\n"}},
          .prepare =
              [](const TempFolder& folder, Holds&) {
                makeFolder(folder, "closed");
                folder.write("closed/b.csv", "K1,y\n");
                setMode(folder, "closed",
                        static_cast<std::filesystem::perms>(0555));
              },
          .input = "a.csv\nclosed/b.csv\n\n",
          .unprivileged = true,
          .report =
              "Cannot open file 'closed/b.KORVEN.csv': " + systemText(EACCES),
          .console = upToPromptB(1),
          .absentAfter = {"closed/b.KORVEN.csv"},
      },
      // Another user's result in a shared folder with the sticky bit, which
      // this user may write but not replace: refused at the opening, before
      // B loads, and left as it is.
      {
          .name = "ResultOfAnotherUserInAStickyFolderIsRefusedAtTheOpening",
          .needs = {FILE_MODES, ANOTHER_USER},
          .files = {{"a.csv", "K1,x\n"}},
          .prepare =
              [](const TempFolder& folder, Holds&) {
                makeFolder(folder, "shared");
                folder.write("shared/b.csv", "K1,y\n");
                folder.write("shared/b.KORVEN.csv", "old result\n");
                setMode(folder, "shared/b.KORVEN.csv",
                        static_cast<std::filesystem::perms>(0666));
                setMode(folder, "shared",
                        static_cast<std::filesystem::perms>(01777));
              },
          .input = "a.csv\nshared/b.csv\n\n",
          .unprivileged = true,
          .report =
              "Cannot open file 'shared/b.KORVEN.csv': " + systemText(EPERM),
          .console = upToPromptB(1),
          .filesAfter = {{"shared/b.KORVEN.csv", "old result\n"}},
      },
      // The result name reaches data file B through a symbolic link.
      {
          .name = "ResultIsDataFileBThroughASymbolicLink",
          .needs = {SYMBOLIC_LINKS},
          .files = {{"a.csv", "K1\n"}, {"c.csv", "K1\n"}},
          .prepare =
              [](const TempFolder& folder, Holds&) {
                std::filesystem::create_symlink("c.csv",
                                                folder.pathOf("c.KORVEN.csv"));
              },
          .input = "a.csv\nc.csv\n\n",
          .report = "File already opened in another unit",
          .filesAfter = {{"c.csv", "K1\n"}},
      },
      // The result name is a second name of data file B: only the file's
      // identity shows that both are one file.
      {
          .name = "ResultIsDataFileBThroughAHardLink",
          .files = {{"a.csv", "K1\n"}, {"c.csv", "K1,c\n"}},
          .prepare =
              [](const TempFolder& folder, Holds&) {
                std::filesystem::create_hard_link(
                    folder.pathOf("c.csv"), folder.pathOf("c.KORVEN.csv"));
              },
          .input = "a.csv\nc.csv\n\n",
          .report = "File already opened in another unit",
          .filesAfter = {{"c.csv", "K1,c\n"}},
      },
      {
          .name = "ResultNameThatIsDataFileBItself",
          .files = {{"a.csv", "K1\n"}, {"b.KORVEN.csv", "K1\n"}},
          .input = "a.csv\nb.KORVEN.csv\n\n",
          .report = "File already opened in another unit",
          .console = upToPromptB(1),
          .filesAfter = {{"b.KORVEN.csv", "K1\n"}},
      },
      // No closing text after a failure.
      {
          .name = "ResultFileOnAFullDisk",
          .needs = {FULL_DEVICE},
          .files = {{"a.csv", "K1\n"}, {"b.csv", "K1\n"}},
          .prepare =
              [](const TempFolder& folder, Holds&) {
                std::filesystem::create_symlink("/dev/full",
                                                folder.pathOf("b.KORVEN.csv"));
              },
          .input = "a.csv\nb.csv\n\n",
          .report = systemText(ENOSPC),
          .console =
              upToPromptB(1) + resultNameText("b.KORVEN.csv") + countBText(1),
      },
      heldResultFile("HeldResultFileReadingShared", true),
      heldResultFile("HeldResultFileNothingShared", false),
      deviceName("DeviceNameAuxAtA", "aux.csv", false),
      deviceName("DeviceNameCom1AtA", "com1.csv", false),
      deviceName("DeviceNameConAtA", "CON", false),
      deviceName("DeviceNameLpt9AtA", "lpt9.txt", false),
      deviceName("DeviceNamePrnAtA", "Prn", false),
      deviceName("DeviceNameNulInAFolderAtB", "sub/nul.csv", true),
      deviceName("DeviceNameNulAtB", "nul.csv", true),
      deviceName("DeviceNameNulWithTwoExtensionsAtB", "NUL.tar.gz", true),
      {
          .name = "EmptyAnswerIsAMissingFile",
          .input = "\n",
          .report = "Cannot open file '': " + systemText(ENOENT),
      },
      // Leading blanks are part of the name, trailing ones are not; a tab
      // stays: "b.csv\t" does not exist. (The report shows the tab, a
      // control character, as a question mark.)
      {
          .name = "TrailingTabIsPartOfTheName",
          .files = {{"  a.csv", "K1\n"}, {"b.csv", "K1\n"}},
          .input = "  a.csv   \nb.csv\t\n\n",
          .report = "Cannot open file 'b.csv?': " + systemText(ENOENT),
          .consoleHolds = countAText(1),
      },
      // Quotes around a dropped name are dropped, but a tab after them is
      // content: the quotes do not enclose the name.
      {
          .name = "TabAfterTheQuotesKeepsThem",
          .files = {{"名簿 1.csv", "K1,x\n"}, {"点数.csv", "K1,y\n"}},
          .input = "'名簿 1.csv  '  \n\"点数.csv\"\t\n\n",
          .report = "Cannot open file '\"点数.csv\"?'",
      },
      // Blanks before a quote keep the quotes: they are part of the name
      // then.
      {
          .name = "LeadingBlanksKeepTheQuotes",
          .input = " \"a.csv\"\n",
          .report = "Cannot open file ' \"a.csv\"'",
      },
      // The last answer needs no line end; the end of input comes at the
      // next prompt.
      {
          .name = "AnswerWithoutLineEndIsTaken",
          .files = {{"a.csv", "K1\n"}},
          .input = "a.csv",
          .report =
              reportHead(SUBJECT_NAME_B, READING, "stdin") + "End of file\n",
          .reportBegins = true,
          .console = upToPromptB(1),
      },
      {
          .name = "MissingFileWithoutADotIsAnOpeningFailure",
          .files = {{"a.csv", "K1\n"}},
          .input = "a.csv\nnofile\n\n",
          .report = "Cannot open file 'nofile': " + systemText(ENOENT),
          .console = upToPromptB(1),
      },
      resultPathThatIsNoFile(
          "ResultPathIsANamedPipe", NAMED_PIPES,
          [](const TempFolder& folder, Holds&) {
            ASSERT_TRUE(makeNamedPipe(folder.pathOf("b.KORVEN.csv")));
          }),
      resultPathThatIsNoFile("ResultPathIsASocket", LOCAL_SOCKETS,
                             [](const TempFolder& folder, Holds& holds) {
                               const auto socket =
                                   std::make_shared<BoundSocket>(
                                       folder.pathOf("b.KORVEN.csv"));
                               ASSERT_TRUE(socket->bound());
                               holds.push_back(socket);
                             }),
      {
          .name = "LockedResultFileIsRefusedAndLeftAlone",
          .needs = {ADVISORY_LOCKS},
          .files = {{"a.csv", "K1\n"},
                    {"b.csv", "K1\n"},
                    {"b.KORVEN.csv", "the other run's result\n"}},
          .prepare =
              [](const TempFolder& folder, Holds& holds) {
                const auto lock =
                    std::make_shared<HeldLock>(folder.pathOf("b.KORVEN.csv"));
                ASSERT_TRUE(lock->locked());
                holds.push_back(lock);
              },
          .input = answers("a.csv", "b.csv"),
          .report = "korven: error: Cannot open file 'b.KORVEN.csv': "
                    "Another run is writing this file\n",
          .console = upToPromptB(1),
          .filesAfter = {{"b.KORVEN.csv", "the other run's result\n"}},
      },
      {
          .name = "ClosedStandardInputIsAnEmptyInput",
          .needs = {CLOSED_DESCRIPTORS},
          .input = "",
          .closedDescriptors = {0},
          .report = "korven: error: End of file\n",
          .console = openingTexts(),
      },
      // A read that the system refuses at the start of a line is no end of
      // input: the report gives the system's reason.
      {
          .name = "RefusedReadOfConsoleInputGivesTheSystemsReason",
          .needs = {FOLDER_AS_INPUT},
          .input = "",
          .inputKind = Channel::Directory,
          .report = reportHead(SUBJECT_NAME_A, READING, "stdin") +
                    systemText(EISDIR) + "\n\nError termination. Backtrace:\n" +
                    backtraceStart(),
          .reportBegins = true,
          .console = openingTexts(),
      },
  };
}

class FailedRun : public ::testing::TestWithParam<Failure> {};

TEST_P(FailedRun, EndsWithItsReport) {
  const Failure& c = GetParam();
  for (const Need& need : c.needs) {
    if (!need.offered()) GTEST_SKIP() << need.lacking;
  }
  TempFolder folder;
  for (const auto& [name, content] : c.files) folder.write(name, content);
  Holds holds;
  if (c.prepare) c.prepare(folder, holds);
  if (HasFatalFailure()) return;
  const RunResult run = runProgram(
      folder, {.input = c.input,
               .inputKind = c.inputKind,
               .asUnprivilegedUser = c.unprivileged && canRunAsAnotherUser(),
               .closedDescriptors = c.closedDescriptors});
  holds.clear();  // so that the files can be read as the run left them
  EXPECT_EQ(run.exitStatus, c.exitStatus);
  if (c.reportBegins) {
    EXPECT_TRUE(run.errors.starts_with(c.report)) << run.errors;
  } else {
    EXPECT_TRUE(contains(run.errors, c.report)) << run.errors;
  }
  if (!c.reportLacks.empty()) {
    EXPECT_FALSE(contains(run.errors, c.reportLacks)) << run.errors;
  }
  if (c.console) {
    EXPECT_EQ(run.output, *c.console);
  }
  EXPECT_TRUE(contains(run.output, c.consoleHolds)) << run.output;
  if (!c.consoleLacks.empty()) {
    EXPECT_FALSE(contains(run.output, c.consoleLacks)) << run.output;
  }
  for (const auto& [name, content] : c.filesAfter) {
    EXPECT_EQ(folder.read(name), content) << name;
  }
  for (const std::string& name : c.absentAfter) {
    EXPECT_FALSE(folder.exists(name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedRun, ::testing::ValuesIn(failures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace korven::testing
