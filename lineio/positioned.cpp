// Reads of a disk file at chosen offsets, for a search that reads one file
// on several threads, and the unit's own reading taken up where they end.
#include <algorithm>
#include <cstring>

#include "internal/unit.h"
#include "lineio/record_batches.h"

namespace lineio {

SysResult PositionedReader::read(std::int64_t offset, char* data, std::size_t size) const {
  std::size_t got = 0;
  while (got < size) {
    SysResult r = platform_->read_at(handle_, offset + static_cast<std::int64_t>(got), data + got, size - got);
    if (!r.ok()) return r;
    if (r.value == 0) break;
    got += static_cast<std::size_t>(r.value);
  }
  return {static_cast<std::int64_t>(got), 0};
}

// Only a disk file's bytes stay where they are between reads: a pipe, a
// device or the console is read in turn, by the unit alone.
std::optional<PositionedFile> positioned_file(int unit) {
  UNITREC* u = io().table.find(unit);
  if (u == nullptr || u->console || u->device || !u->read_only || u->last != LastOp::none) return std::nullopt;
  if (u->in_fill != 0 || u->record_count != 0 || u->end_state != EndState::none || u->positioned) return std::nullopt;
  Platform& p = *io().platform;
  if (p.file_kind(u->handle) != FileKind::regular) return std::nullopt;
  SysResult size = p.size(u->handle);
  if (!size.ok()) return std::nullopt;
  return PositionedFile{PositionedReader(p, u->handle), size.value, u->ends};
}

PartRecords::PartRecords(const PositionedFile& file, ReadBuffer& buffer, std::size_t piece, MarkBuffer* marks)
    : file_(file), buffer_(&buffer), marks_(marks), piece_(std::max<std::size_t>(piece, 1)) {}

void PartRecords::start(std::int64_t offset, std::size_t size) {
  offset_ = offset;
  size_ = size;
  got_ = tail_ = base_ = have_ = 0;
  first_ = offset == 0 ? 0 : npos;
  more_ = size > 0;
  spoilt_ = false;
}

// Until the first record is found the buffer keeps all of the part; from
// then on only the record that is not whole yet, moved to its front.
void PartRecords::drop_taken() {
  std::size_t taken = tail_ - base_;
  if (first_ == npos || taken == 0) return;
  std::memmove(buffer_->data(), buffer_->data() + taken, have_ - taken);
  have_ -= taken;
  base_ = tail_;
}

// A failed read or a Ctrl-Z spoils the part: nothing of it is handed out.
bool PartRecords::spoil(Piece& piece) {
  piece = {};
  spoilt_ = true;
  more_ = false;
  return false;
}

// A piece that comes short ends the part: the data ends there.  The first
// record is looked for from the last byte of the piece before on, as a CR
// there may take the first byte of this one.  The bytes from the start of
// the untaken record on are looked at for a Ctrl-Z as their records are
// counted; those of the piece before it, by themselves.
bool PartRecords::next(Piece& piece) {
  piece = {};
  if (!more_) return false;
  drop_taken();
  std::size_t want = std::min(size_ - got_, piece_);
  ReadBuffer& b = *buffer_;
  if (b.size() < have_ + want + records_readable_after) b.resize(have_ + want + records_readable_after);
  SysResult r = file_.reader.read(offset_ + static_cast<std::int64_t>(got_), b.data() + have_, want);
  if (!r.ok()) return spoil(piece);
  auto n = static_cast<std::size_t>(r.value);
  std::size_t fresh = have_, have = have_ + n, got = got_ + n;
  std::memset(b.data() + have, 0, records_readable_after);
  std::size_t first = first_, tail = tail_;
  if (first == npos) {
    first = tail = first_record_start({b.data(), got}, std::max<std::size_t>(got - n, 2) - 1, file_.ends);
    if (first != npos) {
      piece.began = true;
      piece.head = {b.data(), first};
    }
  } else if (got == n) {
    piece.began = true;
  }
  std::size_t from = first == npos ? have : tail - base_;
  if (from > fresh && std::memchr(b.data() + fresh, ctrl_z, from - fresh) != nullptr) return spoil(piece);
  ReadCount count;
  if (first != npos)
    count = count_read_records({b.data() + from, have - from}, file_.ends, room_for_marks(marks_, have - from));
  if (count.ctrl_z_at != npos) return spoil(piece);
  RecordRun run = count.run;
  have_ = have;
  got_ = got;
  more_ = n == want && got_ < size_;
  first_ = first;
  tail_ = tail;
  if (first == npos) return true;
  piece.records = {{b.data() + from, run.next}, run.records, file_.ends, held_marks(marks_, count)};
  piece.at = tail;
  tail_ += run.next;
  return true;
}

void resume_records(int unit, ResumePoint at) {
  UNITREC* u = io().table.find(unit);
  if (u == nullptr) return;
  u->positioned = true;
  u->position = at.offset;
  u->in_offset = at.offset;
  u->in_fill = u->in_next = 0;
  u->record_count = at.records;
}

}  // namespace lineio
