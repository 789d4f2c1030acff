// The words of the failure report: what could not be done, the messages
// and the fixed texts around them. The subjects the run names come from
// the run driver, with its console texts.
#pragma once

#include <string_view>

namespace korven {

inline constexpr std::string_view FailedOpening = "を開けませんでした";
inline constexpr std::string_view FailedReading = "を読めませんでした";
inline constexpr std::string_view FailedWriting = "に書き込めませんでした";
inline constexpr std::string_view FailedTruncating =
    "の古い内容を消せませんでした";
inline constexpr std::string_view FailedSyncing =
    "をディスクに書き出せませんでした";
inline constexpr std::string_view FailedClosing = "を閉じられませんでした";
inline constexpr std::string_view FailedNaming = "に名前を付けられませんでした";

// The second line of a failure report: the message.
inline constexpr std::string_view CannotOpenFileText = "Cannot open file '";
inline constexpr std::string_view CannotOpenFileReasonText = "': ";
inline constexpr std::string_view AlreadyOpenText =
    "File already opened in another unit";
inline constexpr std::string_view ResultIsDataFileAText =
    "The result file is data file A, which is never overwritten";
inline constexpr std::string_view PipeOrSocketText =
    "Is a pipe or a socket, not a file";
inline constexpr std::string_view LockedText =
    "Another run is writing this file";
inline constexpr std::string_view MadeMeanwhileText =
    "A file of this name was made meanwhile by another program; it is left "
    "as it is";
inline constexpr std::string_view NameKeptChangingText =
    "The name kept reaching another file while it was being opened";
inline constexpr std::string_view OpenedForReadText =
    "Cannot write to file opened for READ";
inline constexpr std::string_view EndOfFileText = "End of file";

// The fixed texts around them.
inline constexpr std::string_view ReportPrefixText = "korven: ";
inline constexpr std::string_view ReportFileBeforeText = "（ファイル '";
inline constexpr std::string_view ReportFileAfterText = "'）";
inline constexpr std::string_view ReportErrorPrefixText = "korven: error: ";
inline constexpr std::string_view ReportBacktraceText =
    "Error termination. Backtrace:";
inline constexpr std::string_view NoBacktraceText =
    "(no stack frames can be had on this system)";

}  // namespace korven
