// The result-file channel: a result appears under its name only when it is
// complete and on the disk, and a run that ends before leaves the name as
// it found it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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
// belongs, under a temporary name made there exclusively (Way::Temporary),
// every step taken inside the folder as it was opened. publishResult puts
// the file on the disk, gives it the result's name in one step, replacing
// an old result there or taking a name that is missing, never a file that
// appeared there meanwhile, and puts the folder on the disk. An old result
// is held open, and locked, from the opening on, so that another run is
// kept out and a file that may not be written is known before B loads; the
// file that replaces it is given its owner, group, rights and attributes.
// Where the folder takes no new file but the old result may be written, or
// where the replacement could not keep the old result's group, that file is
// rewritten where it is (Way::InPlace: the whole result is kept in memory
// and written over the old content in one write at the publication); a
// device such as /dev/null is written as it is (Way::Device).
//
// The first write that fails (refused by the system, or to a file that may
// only be read) is kept as the channel's failure, and everything written
// after it is dropped: publishResult gives it instead of publishing.
class ResultFile final : public FileChannel,
                         public PieceSink,
                         private ByteTarget {
 public:
  enum class Access { ReadWrite, ReadOnly, WriteOnly };
  enum class Way { Temporary, InPlace, Device };
  using Buffer = std::span<char, ResultBuffer::CAPACITY>;

  // The result is written through `buffer`, lent for the channel's life.
  explicit ResultFile(Buffer buffer) : buffer_{*this, buffer} {}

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
  void keepFailure(const Failure& failure);
  void releaseOldResult();
  // Creates the file written under a fresh temporary name in the folder,
  // trying another while one is taken.
  int createUnderATemporaryName();
  void forgetTemporaryName();
  void removeTheFileMade();

  Way way_ = Way::Temporary;
  Access access_ = Access::ReadWrite;
  // The old result, held open and locked until the new one replaces it;
  // -1 when there is none, or when it is the file written (InPlace,
  // Device).
  int oldFd_ = -1;
  FileIdentity old_;
  // The file written, as the system knows it.
  FileIdentity written_;
  // The name the result takes: the result's own, or the file that the
  // symbolic links there lead to; the folder that holds it, open from the
  // opening on (-1 for a device), and the name in it.
  Path target_{""};
  int folderFd_ = -1;
  Path targetName_{""};
  // The written file's temporary name in that folder while it has one.
  Path temporary_{""};
  bool hasTemporaryName_ = false;
  // InPlace: the whole result, written at the publication.
  std::string inMemory_;
  std::optional<Failure> failure_;
  // A write has failed, or the file may only be read: one flag for the
  // rows to test.
  bool writesGoNowhere_ = false;
  ResultBuffer buffer_;
};

// Connects `channel` to the result file named `name`. An existing file is
// held open, not changed: tried with read and write access, then read
// only, then write only; the file written beside it gets its owner (where
// the system lets the run set it), group, permission bits, access control
// list and extended attributes. Refused, with no file created or changed
// and the channel closed, when the system refuses (also to carry one of
// these over), when the name cannot be looked at for another reason than
// that it names nothing (a loop of symbolic links, a folder that may not
// be searched, a name too long), when the name or the file opened is one
// of `guards` or standard input, output or error when they are files (by
// any link), when it is a pipe or a socket, a file that another run holds
// locked, or one that the folder's sticky bit keeps from being replaced.
// The name is checked again once the file is locked, and opened anew when
// it reaches another file by then.
std::optional<Failure> openResultFile(ResultFile& channel,
                                      std::string_view name,
                                      const ResultGuards& guards = {});

// Puts the complete result under its name: gives the failure of a write
// if one failed (publishing nothing), else writes out what is buffered,
// puts the file on the disk, gives it the name in one step and puts the
// folder on the disk. Fails, leaving the name as it was, when any step
// before the name is refused, when the name no longer reaches the old
// result, or, for a missing name, when something has it by now; fails
// with the new result under its name when the folder cannot be put on the
// disk. The channel is closed afterwards.
std::optional<Failure> publishResult(ResultFile& channel);

// Closes a result that was not published: nothing of it stays under any
// name (a file in place or a device keeps what was written to it).
void closeChannel(ResultFile& channel);

}  // namespace korven
