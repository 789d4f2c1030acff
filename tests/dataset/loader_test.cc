#include "dataset/loader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_system_calls.h"
#include "support/program_runner.h"
#include "support/text_helpers.h"

namespace korven {
namespace {

using testing::rowText;
using testing::ScopedFakeSystemCalls;
using testing::TempFolder;

// `count` lines "K<n>,v<n>".
std::string numberedLines(int count) {
  std::string lines;
  for (int n = 1; n <= count; ++n) {
    lines += "K" + std::to_string(n) + ",v" + std::to_string(n) + "\n";
  }
  return lines;
}

const char* nameOf(DataSetId id) {
  static const char* const NAMES[] = {"A", "B"};
  return NAMES[static_cast<std::size_t>(id)];
}

class LoaderTest : public ::testing::Test {
 protected:
  void open() {
    ASSERT_FALSE(openDataFile(channel, folder.pathOf("data.csv")));
  }

  LoadOutcome load(DataSetId id, const std::string& contents) {
    folder.write("data.csv", contents);
    open();
    return loadDataSet(channel, set(id), lineBuf);
  }

  DataSet& set(DataSetId id) { return (*sets)[id]; }
  int rows(DataSetId id) { return set(id).rows; }
  int fieldCount(DataSetId id) { return set(id).fields; }
  const DataTable& table(DataSetId id) { return set(id).table; }

  TempFolder folder;
  std::unique_ptr<DataSets> sets = std::make_unique<DataSets>();
  DataFile channel;
  LineBuffer lineBuf;
};

struct Row {
  std::string text;  // its kept fields, each followed by a comma
  int fieldCount;
};

struct FileCase {
  const char* name;
  std::string contents;
  int fieldCount;
  std::vector<Row> rows;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class LoadedFile : public LoaderTest,
                   public ::testing::WithParamInterface<FileCase> {};

TEST_P(LoadedFile, GivesItsRowsAndFieldCount) {
  const FileCase& c = GetParam();
  for (const DataSetId id : {DataSetId::A, DataSetId::B}) {
    SCOPED_TRACE(std::string("data set ") + nameOf(id));
    const LoadOutcome outcome = load(id, c.contents);
    EXPECT_EQ(outcome.refusal, Refusal::None);
    EXPECT_FALSE(channel.isOpen());
    ASSERT_EQ(rows(id), static_cast<int>(c.rows.size()));
    EXPECT_EQ(fieldCount(id), c.fieldCount);
    for (int row = 1; row <= rows(id); ++row) {
      const Row& want = c.rows[static_cast<std::size_t>(row - 1)];
      EXPECT_EQ(rowText(set(id), row), want.text) << "row " << row;
      EXPECT_EQ(table(id).record(row).fieldCount, want.fieldCount)
          << "row " << row;
      EXPECT_EQ(table(id).key(row), want.text.substr(0, want.text.find(',')))
          << "row " << row;
      EXPECT_EQ(table(id).record(row).partner, 0) << "row " << row;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadedFile,
    ::testing::Values(
        FileCase{"LastLineWithFewerFieldsKeepsTheLargestCount",
                 "K1,a,b,c\nK2,d,e,f\nK3,g\n",
                 4,
                 {{"K1,a,b,c,", 4}, {"K2,d,e,f,", 4}, {"K3,g,", 2}}},
        FileCase{"FinalEmptyLineIsARowWithABlankKey",
                 "K1,a,b\nK2,c,d\n\n",
                 3,
                 {{"K1,a,b,", 3}, {"K2,c,d,", 3}, {",", 1}}},
        FileCase{"LastLineWithoutLineEnd",
                 "K1,a\nK2,b",
                 2,
                 {{"K1,a,", 2}, {"K2,b,", 2}}},
        FileCase{"ShortRowInASixFieldSet",
                 "K1,2,3,4,5,6\nK2,b,c,d\n",
                 6,
                 {{"K1,2,3,4,5,6,", 6}, {"K2,b,c,d,", 4}}},
        FileCase{"ColumnTitlesAreRowOne",
                 "Code,Name,Score\n27101C,北野, 13\n",
                 3,
                 {{"Code,Name,Score,", 3}, {"27101C,北野, 13,", 3}}},
        FileCase{"EmptyFileHasNoRowsAndOneField", "", 1, {}},
        FileCase{"EmptyFieldsAtTheEndCount",
                 "K1,a,\nK2,,\n",
                 3,
                 {{"K1,a,,", 3}, {"K2,,,", 3}}},
        FileCase{"EmptyFieldsBeyondTheSixthAreDropped",
                 "a,b,c,d,e,f,,,\nK,x,  ,   ,,,\nL,y,,,,f, ,  ,\n",
                 6,
                 {{"a,b,c,d,e,f,", 6}, {"K,x,,,,,", 6}, {"L,y,,,,f,", 6}}},
        FileCase{"ByteOrderMarkOnlyAtTheStartIsSkipped",
                 "\xEF\xBB\xBFK1,x\n\xEF\xBB\xBFK2,y\n",
                 2,
                 {{"K1,x,", 2}, {"\xEF\xBB\xBFK2,y,", 2}}},
        FileCase{"CrLfAndCrEndLines",
                 "K1,a\r\nK2,b\rK3,c\r\n",
                 2,
                 {{"K1,a,", 2}, {"K2,b,", 2}, {"K3,c,", 2}}},
        FileCase{"BlanksAreNotContent",
                 "K1,x" + std::string(100, ' ') + "\nK2,y" +
                     std::string(50, ' ') + ",z\n",
                 3,
                 {{"K1,x,", 2}, {"K2,y,z,", 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderTest, TwoThousandNineHundredNinetyNineLinesLoad) {
  for (const DataSetId id : {DataSetId::A, DataSetId::B}) {
    SCOPED_TRACE(std::string("data set ") + nameOf(id));
    EXPECT_EQ(load(id, numberedLines(2999)).refusal, Refusal::None);
    ASSERT_EQ(rows(id), 2999);
    EXPECT_EQ(fieldCount(id), 2);
    EXPECT_EQ(rowText(set(id), 1), "K1,v1,");
    EXPECT_EQ(rowText(set(id), 2999), "K2999,v2999,");
    EXPECT_EQ(table(id).key(2999), "K2999");
  }
}

// A second load into the same table starts over: counts and rows come from
// the new file alone.
TEST_F(LoaderTest, ASecondLoadStartsOver) {
  load(DataSetId::B, "K1,a,b,c,d,e\nK2\nK3\n");
  load(DataSetId::B, "L1,x\n");
  EXPECT_EQ(rows(DataSetId::B), 1);
  EXPECT_EQ(fieldCount(DataSetId::B), 2);
  EXPECT_EQ(rowText(set(DataSetId::B), 1), "L1,x,");
}

struct RefusalCase {
  const char* name;
  std::string line;  // the third line of the file
  Refusal refusal;
  std::int32_t field;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusedLoad : public LoaderTest,
                    public ::testing::WithParamInterface<RefusalCase> {};

// The refusal names the line and, for a long field, the field; the channel
// is closed all the same.
TEST_P(RefusedLoad, NamesTheLine) {
  const RefusalCase& c = GetParam();
  for (const DataSetId id : {DataSetId::A, DataSetId::B}) {
    SCOPED_TRACE(std::string("data set ") + nameOf(id));
    const LoadOutcome outcome = load(id, "K1,x\nK2,y\n" + c.line + "\nK4\n");
    EXPECT_EQ(outcome.refusal, c.refusal);
    EXPECT_EQ(outcome.line, 3);
    EXPECT_EQ(outcome.field, c.field);
    EXPECT_FALSE(channel.isOpen());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLoad,
    ::testing::Values(RefusalCase{"NonBlankByteAt81",
                                  "K3," + std::string(77, 'x') + "y",
                                  Refusal::LongLine, 0},
                      RefusalCase{"FieldOf41Bytes",
                                  "K3," + std::string(41, 'x') + ",z",
                                  Refusal::LongField, 2},
                      RefusalCase{"ContentInFieldSeven", "K3,2,3,4,5,6,,7",
                                  Refusal::TooManyFields, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Row 3000 is read before the limit is seen, so 3000 lines are too many,
// and that line's own faults come first.
TEST_F(LoaderTest, ThreeThousandLinesAreRefused) {
  for (const DataSetId id : {DataSetId::A, DataSetId::B}) {
    SCOPED_TRACE(std::string("data set ") + nameOf(id));
    const LoadOutcome outcome = load(id, numberedLines(3000));
    EXPECT_EQ(outcome.refusal, Refusal::TooManyLines);
    EXPECT_EQ(outcome.line, TABLE_ROWS);
    EXPECT_EQ(
        load(id, numberedLines(2999) + "a," + std::string(41, 'x')).refusal,
        Refusal::LongField);
  }
}

// The first bytes of a workbook or a UTF-16 text: refused as no CSV text,
// before whatever its lines would give (a line of more than 80 bytes, rows
// of garbage, too many lines).
struct SignatureCase {
  const char* name;
  std::string contents;
  Refusal refusal;  // of the file's first bytes
};

void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.name; }

const std::string BINARY_LINE =
    std::string("\x00\x14\x00\x06", 4) + std::string(100, 'x');

const SignatureCase SIGNATURE_CASES[] = {
    {"Zip", "PK\x03\x04" + BINARY_LINE, Refusal::NotCsv},
    {"ZipOfShortLines", "PK\x03\x04\nK1,x\n", Refusal::NotCsv},
    {"ZipOfTooManyLines", "PK\x03\x04\n" + numberedLines(3000),
     Refusal::NotCsv},
    {"OleCompoundFile", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + BINARY_LINE,
     Refusal::NotCsv},
    {"Utf16LittleEndian",
     std::string("\xFF\xFEK\x00"
                 "1\x00,\x00x\x00\r\x00\n\x00",
                 14),
     Refusal::NotCsv},
    {"Utf16BigEndian",
     std::string("\xFE\xFF\x00K\x00"
                 "1\x00\n",
                 8),
     Refusal::NotCsv},
    {"Utf16MarkAlone", "\xFF\xFE", Refusal::NotCsv},
    {"Utf16WithoutAMark",
     std::string("K\x00"
                 "1\x00,\x00x\x00\r\x00\n\x00K\x00"
                 "2\x00\r\x00\n\x00",
                 20),
     Refusal::NotCsv},
    {"WebPage", "<html>\r\n<body>\r\n<table>\r\n", Refusal::NotCsv},
    // Beyond the first 64 bytes nothing is looked at.
    {"NulsBeyondTheFirst64Bytes",
     "K1," + std::string(30, 'x') + "," + std::string(30, 'y') + "\n" +
         std::string("a\0b\0c\0d\0e\n", 11),
     Refusal::None},
    {"XmlOfALongLine", "<?xml version=\"1.0\"?>" + std::string(100, 'x'),
     Refusal::NotCsv},
    // Not quite: loaded, or refused as before.
    {"ZipCutShort", "PK\x03\n", Refusal::None},
    {"OleCutShort", "\xD0\xCF\x11\xE0\xA1\xB1\x1A", Refusal::None},
    {"PkAsData", "PK,1\n", Refusal::None},
    {"OneByteOfAMark", "\xFF,1\n", Refusal::None},
    {"AfterAUtf8Mark", "\xEF\xBB\xBF\xFF\xFE,1\n", Refusal::None},
    {"SignatureOnTheSecondLine", "K1\nPK\x03\x04" + BINARY_LINE,
     Refusal::LongLine},
};

class FileSignature : public LoaderTest,
                      public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(FileSignature, RefusesWhatIsNoCsvText) {
  const SignatureCase& c = GetParam();
  for (const DataSetId id : {DataSetId::A, DataSetId::B}) {
    SCOPED_TRACE(std::string("data set ") + nameOf(id));
    const LoadOutcome outcome = load(id, c.contents);
    EXPECT_EQ(outcome.refusal, c.refusal);
    if (c.refusal == Refusal::NotCsv) {
      EXPECT_EQ(outcome.line, 1);
    }
    EXPECT_FALSE(outcome.failure);
    EXPECT_FALSE(channel.isOpen());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FileSignature,
                         ::testing::ValuesIn(SIGNATURE_CASES),
                         [](const auto& info) { return info.param.name; });

// What the first bytes of a file tell of it, looked at alone.
struct StartCase {
  const char* name;
  std::string start;
  bool noCsv;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

// "K1,x\r\n" in UTF-16, little-endian, and big-endian.
const std::string UTF16_LE(
    "K\0"
    "1\0,\0x\0\r\0\n\0",
    12);
const std::string UTF16_BE(
    "\0K\0"
    "1\0,\0x\0\r\0\n",
    12);
// 点数 in UTF-16LE: a Japanese character has no NUL.
const std::string UTF16_LE_TENSU("\xB9\x70\x70\x65", 4);

const StartCase START_CASES[] = {
    {"Zip", "PK\x03\x04\x14\x00", true},
    {"OleCompoundFile", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", true},
    {"Utf16MarkLittleEndian", "\xFF\xFE", true},
    {"Utf16MarkBigEndian", "\xFE\xFF", true},
    // UTF-16 without a mark: at least 4 NULs, all at even or all at odd
    // places.
    {"Utf16LittleEndianWithoutAMark", UTF16_LE + UTF16_LE, true},
    {"Utf16BigEndianWithoutAMark", UTF16_BE + UTF16_BE, true},
    {"Utf16JapaneseAndAsciiWithoutAMark", UTF16_LE_TENSU + UTF16_LE, true},
    {"FourNulsAtOddPlaces", std::string("a\0b\0c\0d\0", 8), true},
    {"ThreeNulsAreTooFew", std::string("a\0b\0c\0", 6), false},
    {"NulsAtBothParities", std::string("a\0\0b\0c\0d\0", 9), false},
    {"NulsAlone", std::string(64, '\0'), false},
    {"CsvWithANul", std::string("K1,\0x\nK2,y\n", 11), false},
    // A web page or XML, after a mark and blanks, in any case of letters.
    {"WebPage", "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\">",
     true},
    {"WebPageInCapitals", "<HTML>", true},
    {"Doctype", "<!DOCTYPE html>", true},
    {"DoctypeInSmallLetters", "<!doctype html>", true},
    {"Table", "<table border=1>", true},
    {"Xml", "<?xml version=\"1.0\"?>", true},
    {"XmlAfterAMark", "\xEF\xBB\xBF<?XML version=\"1.0\"?>", true},
    {"WebPageAfterBlankLines", " \t\r\n\r\n<html>", true},
    {"WebPageAfterAMarkAndBlanks", "\xEF\xBB\xBF\r\n <html>", true},
    // CSV text that merely begins with "<", or holds a page later on.
    {"ALessThanSignKey", "<1,x\n", false},
    {"AnotherTag", "<body>\n", false},
    {"HtmlCutShort", "<htm", false},
    {"ABlankBetween", "< html>", false},
    {"HtmlOnTheSecondLine", "K1,x\n<html>\n", false},
    {"HtmlAfterAnotherByte", "x<html>", false},
    // Short files.
    {"Empty", "", false},
    {"OneByte", "P", false},
    {"ALessThanSignAlone", "<", false},
    {"ACsvLine", "番号,氏名\n", false},
};

class FileStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(FileStart, TellsWhatIsNoCsvText) {
  const StartCase& c = GetParam();
  const std::string_view start =
      std::string_view(c.start).substr(0, LineReader::START_BYTES);
  EXPECT_EQ(beginsAsNoCsv(start), c.noCsv);
}

INSTANTIATE_TEST_SUITE_P(Starts, FileStart, ::testing::ValuesIn(START_CASES),
                         [](const auto& info) { return info.param.name; });

// The file is judged by its first bytes as soon as it is open, before a
// line is taken: refused, or left to load from its first line.
TEST_F(LoaderTest, AFileIsJudgedByItsFirstBytesBeforeItsLines) {
  folder.write("data.csv", "<html>\n<body>\n");
  open();
  const LoadOutcome judged = judgeDataFileStart(channel);
  EXPECT_EQ(judged.refusal, Refusal::NotCsv);
  EXPECT_EQ(judged.line, 1);
  EXPECT_FALSE(judged.failure);
  EXPECT_TRUE(channel.isOpen());
  closeChannel(channel);

  folder.write("data.csv", "\xEF\xBB\xBFK1,x\nK2,y\n");
  open();
  EXPECT_EQ(judgeDataFileStart(channel).refusal, Refusal::None);
  const LoadOutcome loaded = loadDataSet(channel, set(DataSetId::A), lineBuf);
  EXPECT_EQ(loaded.refusal, Refusal::None);
  EXPECT_EQ(set(DataSetId::A).rows, 2);
  EXPECT_TRUE(set(DataSetId::A).byteOrderMark);
}

// A refused read of the first bytes fails the judgement, naming the file.
TEST_F(LoaderTest, ARefusedReadOfTheFirstBytesFails) {
  folder.write("data.csv", numberedLines(3));
  ScopedFakeSystemCalls fake;
  fake.calls.onRead = [&](int fd, size_t) -> std::optional<ssize_t> {
    if (fd <= STANDARD_ERROR) return std::nullopt;
    errno = EIO;
    return -1;
  };
  open();
  const LoadOutcome judged = judgeDataFileStart(channel);
  ASSERT_TRUE(judged.failure);
  EXPECT_EQ(judged.failure->step, Failure::Step::Reading);
  EXPECT_EQ(judged.failure->error, EIO);
  EXPECT_EQ(judged.failure->file, folder.pathOf("data.csv"));
  closeChannel(channel);
}

// A file that began with a byte order mark is UTF-8 even where a damaged
// character leaves bytes that Shift_JIS would take.
TEST_F(LoaderTest, AMarkedFileIsNeverShiftJis) {
  const std::string shiftJisLooking = "K1,\x96\x6B\x96\xEC\n";
  load(DataSetId::A, shiftJisLooking);
  EXPECT_EQ(set(DataSetId::A).encoding, TextEncoding::ShiftJis);
  load(DataSetId::A, "\xEF\xBB\xBF" + shiftJisLooking);
  EXPECT_EQ(set(DataSetId::A).encoding, TextEncoding::Utf8);
  EXPECT_TRUE(set(DataSetId::A).byteOrderMark);
  load(DataSetId::A, "\xEF\xBB\xBFK1,x\n");
  EXPECT_EQ(set(DataSetId::A).encoding, TextEncoding::Ascii);
}

// A data set is never cut short quietly by a read the system refuses: the
// load fails, naming the file and the line, and the channel is closed.
TEST_F(LoaderTest, ARefusedReadFailsTheLoad) {
  // More than the first bytes the reader looks at, so that the first read
  // gives every line and the second meets the end.
  folder.write("data.csv", numberedLines(12));
  ScopedFakeSystemCalls fake;
  int dataReads = 0;
  fake.calls.onRead = [&](int fd, size_t) -> std::optional<ssize_t> {
    if (fd <= STANDARD_ERROR || ++dataReads == 1) return std::nullopt;
    errno = EIO;
    return -1;
  };
  open();
  const LoadOutcome outcome = loadDataSet(channel, set(DataSetId::A), lineBuf);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->step, Failure::Step::Reading);
  EXPECT_EQ(outcome.failure->error, EIO);
  EXPECT_EQ(outcome.failure->file, folder.pathOf("data.csv"));
  EXPECT_EQ(outcome.line, 13);
  EXPECT_FALSE(channel.isOpen());
}

}  // namespace
}  // namespace korven
