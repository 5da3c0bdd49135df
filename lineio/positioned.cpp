// Reads of a disk file at chosen offsets, for a search that reads one file
// on several threads, and the unit's own reading taken up where they end.
#include <algorithm>
#include <cstring>

#include "internal/record_buffer.h"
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

PositionedFile positioned_ahead(const FileAhead& file) {
  return PositionedFile{PositionedReader(*io().platform, file.handle), file.size, file.ends};
}

PartRecords::PartRecords(const PositionedFile& file, ReadBuffer& buffer, std::size_t piece, MarkBuffer* marks)
    : file_(file), buffer_(&buffer), marks_(marks), piece_(std::max<std::size_t>(piece, 1)) {}

void PartRecords::start(std::int64_t offset, std::size_t size) {
  offset_ = offset;
  size_ = size;
  got_ = base_ = next_ = have_ = 0;
  first_ = offset == 0 ? 0 : npos;
  more_ = size > 0;
  spoilt_ = false;
}

RecordBuffer PartRecords::records() { return RecordBuffer(*buffer_, next_, have_, file_.ends, marks_); }

// A failed read or a Ctrl-Z spoils the part: nothing of it is handed out.
bool PartRecords::spoil(Piece& piece) {
  piece = {};
  spoilt_ = true;
  more_ = false;
  return false;
}

// Until the first record is found the buffer keeps all of the part; from
// then on only the record that is not whole yet, moved to its front.  A
// piece that comes short ends the part: the data ends there.  The first
// record is looked for from the last byte of the piece before on, as a CR
// there may take the first byte of this one.  The bytes from the start of
// the untaken record on are looked at for a Ctrl-Z as their records are
// counted; those before it, by themselves.
bool PartRecords::next(Piece& piece) {
  piece = {};
  if (!more_) return false;
  RecordBuffer records = this->records();
  if (first_ != npos) {
    base_ += next_;
    records.carry_whole();
  }
  std::size_t want = std::min(size_ - got_, piece_);
  SysResult r = file_.reader.read(offset_ + static_cast<std::int64_t>(got_), records.read_room(want), want);
  if (!r.ok()) return spoil(piece);
  auto n = static_cast<std::size_t>(r.value);
  std::size_t fresh = have_;
  records.add(n);
  got_ += n;
  more_ = n == want && got_ < size_;
  if (first_ == npos) {
    first_ = first_record_start({buffer_->data(), got_}, std::max<std::size_t>(got_ - n, 2) - 1, file_.ends);
    next_ = first_ == npos ? have_ : first_;
    if (first_ != npos) {
      piece.began = true;
      piece.head = {buffer_->data(), first_};
    }
  } else if (got_ == n) {
    piece.began = true;
  }
  if (records.ctrl_z_in(fresh, next_) != npos) return spoil(piece);
  if (first_ == npos) return true;
  piece.at = base_ + next_;
  if (records.take_whole(piece.records) != npos) return spoil(piece);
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
