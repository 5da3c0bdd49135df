// Files read ahead of their turn: whole small files taken into records on
// any thread, and a failure met ahead held until its turn.
#include <algorithm>
#include <cstring>

#include "internal/record_buffer.h"
#include "internal/unit.h"
#include "lineio/record_batches.h"
#include "lineio/records.h"
#include "lineio/text_codes.h"

namespace lineio {
namespace {

// One byte more than the size is asked for: a file that grew since its
// open is read at its turn, as one that shrank is.  A read that gives the
// size, fewer bytes than asked, met the end of the data: only one that
// gives fewer is read on, to tell a file that shrank from a short read.
SysResult read_whole(const FileAhead& file, char* data) {
  auto want = static_cast<std::size_t>(file.size) + 1;
  Platform& p = *io().platform;
  SysResult r = p.read_at(file.handle, 0, data, want);
  if (!r.ok() || r.value == 0 || r.value >= file.size) return r;
  auto got = static_cast<std::size_t>(r.value);
  SysResult rest = PositionedReader(p, file.handle).read(r.value, data + got, want - got);
  if (!rest.ok()) return rest;
  return {r.value + rest.value, 0};
}

}  // namespace

// The whole records, then the last one if the data end before its line
// end, in one batch: they lie end to end in the buffer.
bool read_whole_records(const FileAhead& file, ReadBuffer& buffer, RecordBatch& batch, MarkBuffer* marks) {
  auto size = static_cast<std::size_t>(file.size);
  std::size_t next = 0, have = 0;
  RecordBuffer records(buffer, next, have, file.ends, marks);
  SysResult r = read_whole(file, records.read_room(size + 1));
  if (!r.ok() || r.value != file.size) return false;
  records.add(size);
  std::size_t ctrl_z_at = records.take_whole(batch);
  if (ctrl_z_at != npos) records.end_at(ctrl_z_at);
  RecordBatch last;
  if (records.finish_last(last)) {
    batch.bytes = {buffer.data(), batch.bytes.size() + last.bytes.size()};
    ++batch.records;
  }
  return true;
}

StreamedRecords::StreamedRecords(const FileAhead& file, ReadBuffer& buffer, std::size_t piece, std::size_t most_kept,
                                 MarkBuffer* marks)
    : file_(file), buffer_(&buffer), marks_(marks), piece_(std::max<std::size_t>(piece, 1)), most_kept_(most_kept) {}

RecordBuffer StreamedRecords::records() { return RecordBuffer(*buffer_, next_, have_, file_.ends, marks_); }

// The next piece after what the buffer keeps; a Ctrl-Z ends the data, and
// so does a piece that comes short, which must then be the file's end as
// it was at its open, with no byte after it.  In a whole piece within the
// size the Ctrl-Z is looked for as its records are counted (next).
bool StreamedRecords::read_piece() {
  RecordBuffer records = this->records();
  std::size_t fresh = have_;
  SysResult r = PositionedReader(*io().platform, file_.handle).read(got_, records.read_room(piece_), piece_);
  if (!r.ok()) return false;
  auto n = static_cast<std::size_t>(r.value);
  got_ += r.value;
  bool whole_piece = n == piece_ && got_ <= file_.size;
  records.add(n);
  if (!whole_piece) {
    if (std::size_t z = records.ctrl_z_in(fresh, have_); z != npos) {
      records.end_at(z);
      ended_ = true;
    } else if (n < piece_) {
      if (got_ != file_.size) return false;
      ended_ = true;
    }
  }
  return ended_ || got_ <= file_.size;
}

// The end of the data ends the last record if it has begun: what the
// buffer keeps is that record.
bool StreamedRecords::next(RecordBatch& batch) {
  batch = {{}, 0, file_.ends};
  if (done_) return false;
  RecordBuffer records = this->records();
  records.carry_whole();
  if (ended_) {
    done_ = whole_ = true;
    return records.finish_last(batch);
  }
  if (!read_piece()) {
    done_ = true;
    return false;
  }
  std::size_t ctrl_z_at = records.take_whole(batch);
  if (ctrl_z_at != npos) {
    records.end_at(ctrl_z_at);
    ended_ = true;
  }
  if (have_ - next_ > most_kept_) {
    batch = {{}, 0, file_.ends};
    done_ = true;
    return false;
  }
  return true;
}

std::optional<FileId> unit_identity(int unit) {
  UNITREC* u = io().table.find(unit);
  if (u == nullptr) return std::nullopt;
  return io().platform->identity(u->handle);
}

// What the open told of the file's kind, kept on the unit: no look again.
bool reads_disk_file(int unit) {
  UNITREC* u = io().table.find(unit);
  return u != nullptr && !u->may_wait;
}

IoStatus read_record_ahead(int unit, int width, std::span<char> field, std::int64_t& end_at) {
  end_at = -1;
  UNITREC* u = io().table.find(unit);
  bool asks = u != nullptr && u->end_state == EndState::none && !u->positioned;
  IoStatus s = read_record(unit, width, field);
  u = io().table.find(unit);
  if (s != status::end_of_file || !asks || u == nullptr || u->ended_at_ctrl_z) return s;
  end_at = u->in_offset + static_cast<std::int64_t>(u->in_fill);
  return s;
}

// The read of the end counted a record: the count is as it was before it
// once the end is taken back.  A file that is no longer as long as where
// the end was met gives that end again, on one thread too.
bool take_back_end(int unit, std::int64_t end_at) {
  UNITREC* u = io().table.find(unit);
  if (u == nullptr || end_at < 0 || u->end_state != EndState::reported) return false;
  std::optional<HandleFacts> now = io().platform->describe_path(u->name);
  if (now && now->size <= end_at) return false;
  u->end_state = EndState::none;
  --u->record_count;
  return true;
}

HeldFailure hold_failure(IoStatus s) { return {s, io().failure}; }

void check_held(const HeldFailure& held) {
  if (held.status == status::ok) return;
  io().failure = held.context;
  check(held.status);
}

}  // namespace lineio
