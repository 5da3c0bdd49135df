// Record batches: a disk unit's whole records taken many at a time, as
// input statements would take them one by one, and the reading of a file
// beside its unit, at offsets or ahead of its turn, on any thread: for a
// search that looks at whole blocks of records at once.  The units and
// statements themselves are in lineio.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lineio/platform.h"
#include "lineio/records.h"
#include "lineio/status.h"
#include "lineio/text_codes.h"

namespace lineio {

/// Whole records of a disk unit, as they stand in its buffer: each ends in
/// its line end, by the rule `ends` (records.h).  A record that crossed the
/// end of a block holds only its first characters (at least the width read)
/// before its end; the last record of the data is given the line end it
/// lacks.
/// `marks`, where the reader has them, tell the records before every
/// mark_every bytes (records.h: records_from counts by them).
/// A batch taken uncounted (`counted` false, RecordCount::by_caller) has
/// no record count and no marks yet: see read_records.
struct RecordBatch {
  std::span<const char> bytes;
  std::uint32_t records = 0;
  LineEnds ends = LineEnds::cr_only;
  std::span<const std::uint32_t> marks;
  bool counted = true;
};

/// Bytes after a batch that may be read (their values mean nothing), so
/// that a search can look at whole blocks of bytes at once.
inline constexpr std::size_t records_readable_after = 256;

/// An allocator whose elements are left unset when a vector grows, unless
/// a value is given.  A read-ahead buffer is written by its reads: setting
/// its megabyte first would touch every page of it, and a new page costs
/// far more than the bytes a small file puts there.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <class U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

/// A buffer that blocks of a file are read into.  Whoever reads into it
/// sets the bytes that may be read after the data (records_readable_after).
using ReadBuffer = std::vector<char, UnsetAllocator<char>>;

/// Where a reader beside a unit keeps the marks of the records it hands
/// out (RecordBatch), valid as long as the batch.
using MarkBuffer = std::vector<std::uint32_t>;

/// Takes the next whole records of the disk unit `unit` into `batch`, as
/// many input statements of `width` characters would take them: the same
/// record rules, the same reads of the unit and the same record count at a
/// failure or at the end of the data (-1).  The batch stays valid until the
/// next operation on the unit.  A unit is read either this way or by input
/// statements, not both.
///
/// With RecordCount::by_caller the records may be left uncounted, so that
/// the caller counts them in its own pass over the bytes: a batch of
/// records that each end in a CR (not the --lf rule) is then the bytes up
/// to the last CR read but the last byte, and the byte it takes, taken as
/// if no CR stood right after another CR and no Ctrl-Z were among them.
/// The caller tells which: where that holds, records_counted() with the
/// CRs among them; else take_counted(), which takes the batch again as
/// read_records would have taken it (maybe shorter, ending the data at a
/// Ctrl-Z), before any other operation on the unit.
enum class RecordCount { now, by_caller };
IoStatus read_records(int unit, int width, RecordBatch& batch, RecordCount count = RecordCount::now);
/// The uncounted batch last taken from `unit` held `records` records.
void records_counted(int unit, std::uint32_t records);
/// Takes the uncounted batch last taken from `unit` again, counted, as
/// read_records(unit, width, batch) would have taken it; the same status.
IoStatus take_counted(int unit, int width, RecordBatch& batch);

/// The size that the read-ahead buffer of a disk unit read by read_records
/// with `width` comes to: a vector of this capacity can be given to the
/// unit (exchange_read_buffer) and read into without growing.
std::size_t records_buffer_size(int width);

/// Gives the disk unit `unit` the vector `buffer` for its read-ahead, and
/// hands back in `buffer` the one it had, which holds the batch last taken:
/// that batch then stays valid whatever the unit does next.  The bytes the
/// unit has not handed out yet move over with it.
void exchange_read_buffer(int unit, ReadBuffer& buffer);

/// Reads of one disk file at any offset, from any thread, beside the
/// unit's own operations; they change nothing the unit keeps.
class PositionedReader {
 public:
  PositionedReader(Platform& platform, int handle) : platform_(&platform), handle_(handle) {}
  /// Reads `size` bytes at `offset` into `data`, fewer only where the
  /// file's data ends; the value is the count read.
  SysResult read(std::int64_t offset, char* data, std::size_t size) const;
  /// The handle it reads.
  int handle() const { return handle_; }

 private:
  Platform* platform_;
  int handle_;
};

/// A disk file that can be read at offsets, its size when asked, and the
/// rule of its records.
struct PositionedFile {
  PositionedReader reader;
  std::int64_t size = 0;
  LineEnds ends = LineEnds::cr_only;
};

/// The records of one part of a disk file, read at its offset through a
/// positioned reader a piece at a time into a buffer of the caller's, on
/// any thread.  A part at offset 0 begins with the file's first record; any
/// other part with the first record that surely begins in it
/// (first_record_start), the bytes before it being its head.  The record
/// that does not end in the part is its tail.  The reading stops at a read
/// that fails, at a piece that holds a Ctrl-Z, and where the data ends.
class RecordBuffer;

class PartRecords {
 public:
  PartRecords(const PositionedFile& file, ReadBuffer& buffer, std::size_t piece, MarkBuffer* marks = nullptr);

  /// Starts on the `size` bytes at `offset`.
  void start(std::int64_t offset, std::size_t size);

  /// What one piece gave: the part's head, in the piece where its first
  /// record was found (`began`); and the whole records that end in it
  /// (maybe none), which begin `at` bytes into the part.  Valid until the
  /// next call.
  struct Piece {
    bool began = false;
    std::span<const char> head;
    RecordBatch records;
    std::size_t at = 0;
  };

  /// Reads the next piece; false once the part is read, or cannot be.
  bool next(Piece& piece);

  /// After the reading: the part was read whole (or up to the end of the
  /// data), held no Ctrl-Z, and a record begins in it.
  bool usable() const { return !spoilt_ && first_ != npos; }
  std::size_t got() const { return got_; }            // bytes read
  std::size_t first() const { return first_; }        // where its first record begins
  std::size_t tail() const { return base_ + next_; }  // where its tail begins
  /// The tail as read, in the buffer.
  std::span<const char> tail_bytes() const { return {buffer_->data() + next_, have_ - next_}; }

 private:
  RecordBuffer records();
  bool spoil(Piece& piece);

  PositionedFile file_;
  ReadBuffer* buffer_;
  MarkBuffer* marks_;
  std::size_t piece_;
  std::int64_t offset_ = 0;
  std::size_t size_ = 0;
  std::size_t got_ = 0;
  std::size_t first_ = npos;
  std::size_t base_ = 0;  // the offset in the part of the buffer's first byte
  std::size_t next_ = 0;  // the first byte in the buffer not handed out: its tail's, once a record began
  std::size_t have_ = 0;  // bytes in the buffer
  bool more_ = true;
  bool spoilt_ = false;
};

/// The reader of `unit` when it is connected to a regular disk file opened
/// for reading only and nothing has been read from it yet; nothing else.
std::optional<PositionedFile> positioned_file(int unit);

/// Where the records taken through a positioned reader end: the offset of
/// the first record not taken, and how many records came before it.
struct ResumePoint {
  std::int64_t offset = 0;
  std::uint32_t records = 0;
};

/// Makes read_records go on at `at`, after the records read through the
/// unit's positioned reader, with their count: each later read ends at the
/// end of a block of the read-ahead size, where it would have ended had
/// the unit read every block before, so a read that fails fails at the
/// same record.  The unit is read at offsets from then on.
void resume_records(int unit, ResumePoint at);

/// A regular disk file opened for reading ahead of its turn, outside the
/// unit table, with the size it had then.
struct FileAhead {
  int handle = -1;
  std::int64_t size = 0;
  std::optional<FileId> id;  // the file's identity, as its open told it
  LineEnds ends = LineEnds::cr_only;
  std::optional<bool> closed;                       // closed once read whole: whether that close succeeded
  FileTimes times;                                  // when its data and its facts last changed, as its open told it
  std::uint64_t waits_before = 0;                   // waits_ended() just before it was opened
  std::chrono::steady_clock::time_point opened_at;  // when it was opened
};

/// Opens ahead, for reading only, the file that the name field `name`
/// designates, as open_unit with Missing::fail and Access::read would take
/// it: only a name that the system calls a regular disk file before and
/// after the open, never a device name, and never the file `not_this`.  It
/// has no effect that a user can see.  Nothing, in every other case and on
/// every failure: the name is then to be opened at its turn.  It touches no
/// unit and may be called from any thread.
std::optional<FileAhead> open_ahead(std::string_view name, const std::optional<FileId>& not_this);

/// True when the name field `name` still designates the file opened ahead
/// as it was at that open: the same file (device and inode), of the same
/// size, its data and its facts unchanged since (one look at the name, no
/// open).  False when it is gone, replaced or changed, or when that cannot
/// be told: what was made of it ahead is then to be dropped, and the name
/// opened at its turn.
bool still_as_opened(std::string_view name, const FileAhead& file);

/// How many of the run's reads and opens that may wait for their source
/// (a pipe, a device, the console) have ended so far.  Any thread may ask.
std::uint64_t waits_ended();

/// True when a change made to the file opened ahead since that open may be
/// one that the run on one thread is bound to meet, so that the look of
/// still_as_opened is worth its cost: the scan has waited on a source
/// since, which anyone may use to change the file while it waits, or the
/// file has waited ten milliseconds or more for its turn (the scan was
/// held, by a large file say).  A file that comes to its turn sooner, with
/// no wait between, is taken as it was opened: a change within that time
/// races with the run on one thread as well.
bool worth_looking_again(const FileAhead& file);

/// The file opened ahead, as a disk file read at offsets.
PositionedFile positioned_ahead(const FileAhead& file);

/// Closes a file opened ahead that no unit was connected to (unless it
/// was closed once read whole).
void close_ahead(const FileAhead& file);

/// Closes, on any thread, a file opened ahead whose records were all read
/// ahead, as the unit connected to it at its turn (adopt_read_unit) would
/// close it: that unit's close then succeeds or fails as this one did,
/// without asking the system again.  Its handle is free from now on.
void close_read_ahead(FileAhead& file);

/// Connects `unit` to the file opened ahead, as open_unit(unit, name,
/// Missing::fail, Access::read) would have connected it: the unit reads it
/// from its start and closes it.
IoStatus adopt_unit(int unit, std::string_view name, const FileAhead& file);

/// The same for a file whose `records` records were read whole ahead: the
/// unit stands where its reads would have left it at the end of the data,
/// with their count of records, and is only closed.
IoStatus adopt_read_unit(int unit, std::string_view name, const FileAhead& file, std::uint32_t records);

/// The identity of the file that `unit` is connected to, if it can be told.
std::optional<FileId> unit_identity(int unit);

/// True when `unit` reads a regular disk file: its records can be read
/// ahead of their use without anyone seeing it.
bool reads_disk_file(int unit);

/// Reads the next record of the disk unit `unit` ahead of its turn, as
/// read_record does.  An end of file that this read met by asking the
/// system may yet move, as the file may grow before the record's turn:
/// `end_at` is then where the data ended, else -1.  An end that a Ctrl-Z
/// made, or that an earlier read met, is for good.
IoStatus read_record_ahead(int unit, int width, std::span<char> field, std::int64_t& end_at);

/// At its turn, the end of file that read_record_ahead met at `end_at`
/// (-1: for good): when the file that the unit's name gives has grown past
/// it since (one look at the name), or that cannot be told, the end is
/// taken back, the unit left as it stood before that read, so that the
/// next read asks the system again, as the read at its turn would; true
/// then.  Otherwise the end stands, as that read at its turn would find it.
bool take_back_end(int unit, std::int64_t end_at);

/// Reads the whole of a file opened ahead into `buffer`, on any thread,
/// and gives its records as read_records would give them through a unit
/// (a Ctrl-Z ends the data; the last record is given the line end it
/// lacks), with records_readable_after bytes after them.  False when the
/// file could not be read, or does not hold the size it had at its open:
/// it is then to be read at its turn through its unit.
bool read_whole_records(const FileAhead& file, ReadBuffer& buffer, RecordBatch& batch, MarkBuffer* marks = nullptr);

/// The records of a whole file opened ahead, read a piece at a time into a
/// buffer of the caller's, on any thread, as read_whole_records gives them
/// (a Ctrl-Z ends the data; the last record is given the line end it
/// lacks), for a file too large to be held whole.  The record that does
/// not end in the pieces read so far is kept in the buffer, up to
/// `most_kept` bytes.
class StreamedRecords {
 public:
  StreamedRecords(const FileAhead& file, ReadBuffer& buffer, std::size_t piece, std::size_t most_kept,
                  MarkBuffer* marks = nullptr);

  /// The whole records that the next piece ends (maybe none), with
  /// records_readable_after bytes after them; valid until the next call.
  /// False once the data has ended, or the file cannot be read as it was
  /// at its open.
  bool next(RecordBatch& batch);

  /// After the reading: every record of the file was given, the file held
  /// the size it had at its open, and no record was longer than the most
  /// kept.  Otherwise it is to be read at its turn through its unit.
  bool whole() const { return whole_; }

 private:
  RecordBuffer records();
  bool read_piece();

  FileAhead file_;
  ReadBuffer* buffer_;
  MarkBuffer* marks_;
  std::size_t piece_;
  std::size_t most_kept_;
  std::int64_t got_ = 0;  // file bytes read
  std::size_t next_ = 0;  // the first byte in the buffer not given out
  std::size_t have_ = 0;  // bytes in the buffer
  bool ended_ = false;    // the data has ended
  bool done_ = false;
  bool whole_ = false;
};

}  // namespace lineio
