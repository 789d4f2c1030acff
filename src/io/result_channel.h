// The result-file channel: a result appears under its name only when it is
// complete and on the disk, and a run that ends before leaves the name as
// it found it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "io/failure.h"
#include "io/files.h"
#include "io/output_buffer.h"
#include "platform/system_calls.h"

namespace korven {

// The files a result file must never be, besides standard input, output
// and error where they are files: the data file open on the other channel,
// and one more that the caller names (data file A).
struct ResultGuards {
  const FileChannel* openData = nullptr;
  FileIdentity spared = {};
};

// The result is written into a file of its own in the folder where it
// belongs: without a name where the system can make one (Way::Unnamed),
// otherwise under a temporary name (Way::Temporary). publishResult puts it
// on the disk and then gives it the result's name in one step, replacing
// an old result there or taking a name that is missing, never a file that
// appeared there meanwhile. An old result is held open, and locked, from
// the opening on, so that another run is kept out and a file that may not
// be written is known before B loads. Where the folder takes no new file
// but the old result may be written, that file is rewritten where it is
// (Way::InPlace: its first line alone, and the old content cut after it);
// a device such as /dev/null is written as it is (Way::Device).
//
// The first write that fails (refused by the system, or to a file that may
// only be read) is kept as the channel's failure, and everything written
// after it is dropped: publishResult gives it instead of publishing.
class ResultFile final : public FileChannel,
                         public PieceSink,
                         private ByteTarget {
 public:
  enum class Access { ReadWrite, ReadOnly, WriteOnly };
  enum class Way { Unnamed, Temporary, InPlace, Device };

  void takePiece(std::string_view piece, bool endsLine) override;
  // The first bytes of the old result the channel holds, at most
  // room.size() of them, read into `room`: for the caller to tell what the
  // file is before it is replaced. Empty when there is none or when it may
  // only be written. When the system refuses the read (or the seek to the
  // start) the result is empty and that refusal becomes the channel's
  // failure (Step::Reading). Nothing else changes.
  std::string_view oldResultStart(std::span<char> room);
  // The first failure of a write, if one failed.
  const std::optional<Failure>& failure() const { return failure_; }
  // How the result reaches its name, and the file written; for tests.
  Way way() const { return way_; }
  FileIdentity written() const { return written_; }

 private:
  friend std::optional<Failure> openResultFile(ResultFile&, std::string_view,
                                               const ResultGuards&);
  friend std::optional<Failure> publishResult(ResultFile&);
  friend void closeChannel(ResultFile&);
  friend struct ResultOpening;
  friend struct ResultPublication;

  void writeOut(std::string_view bytes) override;
  bool refusesWrites();
  void firstLineEnded();
  void keepFailure(const Failure& failure);
  void releaseOldResult();
  // Makes the written file's temporary name with `make` (which creates a
  // file under the name, or names the file written), trying fresh names
  // beside the target while one is taken; defined and used in the .cc.
  template <typename Make>
  int underATemporaryName(Make make);
  void forgetTemporaryName();

  Way way_ = Way::Unnamed;
  Access access_ = Access::ReadWrite;
  // The old result, held open and locked until the new one replaces it;
  // -1 when there is none, or when it is the file written (InPlace,
  // Device).
  int oldFd_ = -1;
  FileIdentity old_;
  // The file written, as the system knows it.
  FileIdentity written_;
  // The name the result takes: the result's own, or the file that the
  // symbolic links there lead to.
  Path target_{""};
  // The written file's temporary name while it has one.
  Path temporary_{""};
  bool hasTemporaryName_ = false;
  // InPlace: the old content beyond the first line is cut once that line
  // is out.
  bool wasEmpty_ = true;
  bool firstLineWritten_ = false;
  std::int64_t bytesWritten_ = 0;
  std::optional<Failure> failure_;
  // A write has failed, or the file may only be read: one flag for the
  // rows to test.
  bool writesGoNowhere_ = false;
  ResultBuffer buffer_{*this};
};

// Connects `channel` to the result file named `name`. An existing file is
// held open, not changed: tried with read and write access, then read
// only, then write only; the file written beside it gets its permission
// bits. Refused, with no file created or changed and the channel closed,
// when the system refuses, when the name cannot be looked at for another
// reason than that it names nothing (a loop of symbolic links, a folder
// that may not be searched, a name too long), when the name or the file
// opened is one of `guards` or standard input, output or error when they
// are files (by any link), when it is a pipe or a socket, or a file that
// another run holds locked. The name is checked again once the file is
// locked, and opened anew when it reaches another file by then.
std::optional<Failure> openResultFile(ResultFile& channel,
                                      std::string_view name,
                                      const ResultGuards& guards = {});

// Puts the complete result under its name: gives the failure of a write
// if one failed (publishing nothing), else writes out what is buffered,
// puts the file on the disk and gives it the name in one step. Fails,
// leaving the name as it was, when any of these is refused, when the name
// no longer reaches the old result, or, for a missing name, when something
// has it by now; and after the step when the name does not reach the file
// written. The channel is closed afterwards.
std::optional<Failure> publishResult(ResultFile& channel);

// Closes a result that was not published: nothing of it stays under any
// name (a file in place or a device keeps what was written to it).
void closeChannel(ResultFile& channel);

}  // namespace korven
