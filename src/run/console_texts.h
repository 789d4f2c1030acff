// Every text the program shows: the console messages with their layouts,
// and the subjects that failure reports on standard error name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "encoding/key_forms.h"
#include "format/formatted_output.h"
#include "io/console_output.h"
#include "report/report_texts.h"

namespace korven {

// A message is one or more layouts, written in order.
using Message = std::span<const LineLayout>;

extern const Message BannerText;
extern const Message HelpText;
extern const Message PromptA;
extern const Message PromptB;
extern const Message OverflowText;  // value: TABLE_ROWS
extern const Message CountAText;    // value: A's row count
extern const Message CountBText;    // value: B's row count
extern const Message NoDotText;
extern const Message ResultNameText;        // value: the result name
extern const Message UnmatchedConsoleText;  // value: the B rows no A row took
// After UnmatchedConsoleText, when some of those rows are near misses
// (findNearMisses), in this order: NearMissCountText (value: their
// count); NearMissKindsText (value: the kinds found, namesOfKinds); one
// NearMissExampleText for each example (values: the B row's line, its key,
// the A row's line and its key); NearMissAdviceText, what to do.
extern const Message NearMissCountText;
extern const Message NearMissKindsText;
extern const Message NearMissExampleText;
extern const Message NearMissAdviceText;
// The names of the kinds of steps in `kinds` (all five when it is none),
// in the order of KeyStep, joined by "、", written into `room`
// (NEAR_MISS_KINDS_ROOM bytes hold them all).
std::string_view namesOfKinds(KeySteps kinds, std::span<char> room);
inline constexpr std::size_t NEAR_MISS_KINDS_ROOM = 128;
// After CountBText, when one set is in Shift_JIS and the other in UTF-8.
// Values: the names of A's and B's encodings (EncodingNameShiftJis or
// EncodingNameUtf8).
extern const Message TwoEncodingsText;
extern const Message FinishedText;
// A data line refused while its data set loads; each line of these texts
// fits a terminal of 80 columns. Values: the set's letter
// (DataSetLetterA or B), the line's number, and for LongFieldText the
// field's number.
extern const Message LongLineText;
extern const Message LongFieldText;
extern const Message TooManyFieldsText;
// A data file that begins as a workbook, a web page, XML or a UTF-16 text
// does. Value: the set's letter. Two lines within 80 columns.
extern const Message NotCsvText;
// An answer at a prompt longer than a line.
extern const Message LongNameText;
// A file at the result's name is a result made from another data file B,
// and what to do with it. Values: the result's name and that B's file
// name, as the console may show them.
extern const Message ResultOfAnotherBText;
// After a refusal or a failure report, when the console window closes with
// the process: the line that asks for Return before it does.
extern const Message PressReturnToCloseText;

inline constexpr std::string_view DataSetLetterA = "Ａ";
inline constexpr std::string_view DataSetLetterB = "Ｂ";
inline constexpr std::string_view EncodingNameShiftJis = "Shift_JIS";
inline constexpr std::string_view EncodingNameUtf8 = "UTF-8";

// Shows `message` on `console` (console output unless a test gives another
// sink), one formatted write per layout. The values go, in order, to the
// value items of its layouts. Console failures are the console's to handle.
void showMessage(Message message, std::span<const FormatValue> values = {},
                 PieceSink& console = consoleOutput());
void showMessage(Message message, std::int32_t value);
void showMessage(Message message, std::string_view value);

// The first line of a failure report names the failed step in the
// program's own words: the subject, then what could not be done with it
// ("データファイルＡ" + "を開けませんでした").
inline constexpr std::string_view SubjectDataFileA = "データファイルＡ";
inline constexpr std::string_view SubjectDataFileB = "データファイルＢ";
inline constexpr std::string_view SubjectResultFile = "結果ファイル";
inline constexpr std::string_view SubjectNameA = "データＡのファイル名";
inline constexpr std::string_view SubjectNameB = "データＢのファイル名";
inline constexpr std::string_view SubjectNoDotWait =
    "ドットがないと知らせた後のリターン";
inline constexpr std::string_view SubjectFinalWait = "終了後のリターン";
// Followed by the null device's name.
inline constexpr std::string_view SubjectNullDeviceFor =
    "閉じていた標準入出力の代わりの ";
}  // namespace korven
