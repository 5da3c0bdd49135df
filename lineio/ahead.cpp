// Files read ahead of their turn: whole small files taken into records on
// any thread, and a failure met ahead held until its turn.
#include <algorithm>
#include <cstring>

#include "internal/unit.h"
#include "lineio/record_batches.h"
#include "lineio/records.h"
#include "lineio/text_codes.h"

namespace lineio {
namespace {

// The end of the data at n ends the last record if it has begun, as
// read_records ends it; `run` is the whole records before it.
std::size_t finish_records(ReadBuffer& buffer, std::size_t n, RecordRun run, RecordBatch& batch) {
  batch.records = run.records;
  if (run.next == n) return n;
  ++batch.records;
  return n + end_unfinished_record(buffer.data() + n);
}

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

bool read_whole_records(const FileAhead& file, ReadBuffer& buffer, RecordBatch& batch, MarkBuffer* marks) {
  auto size = static_cast<std::size_t>(file.size);
  std::size_t room = size + 2 + records_readable_after;
  if (buffer.size() < room) buffer.resize(room);
  SysResult r = read_whole(file, buffer.data());
  if (!r.ok() || r.value != file.size) return false;
  ReadCount count = count_read_records({buffer.data(), size}, file.ends, room_for_marks(marks, size));
  std::size_t n = count.ctrl_z_at == npos ? size : count.ctrl_z_at;
  batch.records = 0;
  batch.ends = file.ends;
  batch.marks = held_marks(marks, count);
  std::size_t end = n == 0 ? 0 : finish_records(buffer, n, count.run, batch);
  std::memset(buffer.data() + end, 0, records_readable_after);
  batch.bytes = {buffer.data(), end};
  return true;
}

StreamedRecords::StreamedRecords(const FileAhead& file, ReadBuffer& buffer, std::size_t piece, std::size_t most_kept,
                                 MarkBuffer* marks)
    : file_(file), buffer_(&buffer), marks_(marks), piece_(std::max<std::size_t>(piece, 1)), most_kept_(most_kept) {}

// The next piece after what the buffer keeps; a Ctrl-Z ends the data, and
// so does a piece that comes short, which must then be the file's end as
// it was at its open, with no byte after it.  In a whole piece within the
// size the Ctrl-Z is looked for as its records are counted (next).
bool StreamedRecords::read_piece() {
  ReadBuffer& b = *buffer_;
  std::size_t want = piece_;
  if (b.size() < have_ + want + 2 + records_readable_after) b.resize(have_ + want + 2 + records_readable_after);
  SysResult r = PositionedReader(*io().platform, file_.handle).read(got_, b.data() + have_, want);
  if (!r.ok()) return false;
  auto n = static_cast<std::size_t>(r.value);
  got_ += r.value;
  bool whole_piece = n == want && got_ <= file_.size;
  if (!whole_piece) {
    if (const void* z = std::memchr(b.data() + have_, ctrl_z, n)) {
      n = static_cast<std::size_t>(static_cast<const char*>(z) - (b.data() + have_));
      ended_ = true;
    } else if (n < want) {
      if (got_ != file_.size) return false;
      ended_ = true;
    }
  }
  have_ += n;
  std::memset(b.data() + have_, 0, records_readable_after);
  return ended_ || got_ <= file_.size;
}

// The end of the data ends the last record if it has begun: what the
// buffer keeps is that record, given the line end it lacks.
bool StreamedRecords::finish(RecordBatch& batch) {
  done_ = whole_ = true;
  if (have_ == 0) return false;
  char* data = buffer_->data();
  std::size_t end = have_ + end_unfinished_record(data + have_);
  std::memset(data + end, 0, records_readable_after);
  batch = {{data, end}, 1, file_.ends};
  have_ = 0;
  return true;
}

bool StreamedRecords::next(RecordBatch& batch) {
  batch = {{}, 0, file_.ends};
  if (done_) return false;
  if (taken_ > 0) {
    char* data = buffer_->data();
    std::memmove(data, data + taken_, have_ - taken_);
    have_ -= taken_;
    taken_ = 0;
  }
  if (ended_) return finish(batch);
  if (!read_piece()) {
    done_ = true;
    return false;
  }
  char* data = buffer_->data();
  ReadCount count = count_read_records({data, have_}, file_.ends, room_for_marks(marks_, have_));
  RecordRun run = count.run;
  if (count.ctrl_z_at != npos) {
    have_ = count.ctrl_z_at;
    ended_ = true;
    std::memset(data + have_, 0, records_readable_after);
  }
  if (have_ - run.next > most_kept_) {
    done_ = true;
    return false;
  }
  batch = {{data, run.next}, run.records, file_.ends, held_marks(marks_, count)};
  taken_ = run.next;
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
