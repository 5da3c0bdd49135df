#include "internal/record_buffer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "lineio/text_codes.h"

namespace lineio {
namespace {

// Room in `marks` for the marks of a count of `n` bytes read; none
// without a buffer, or for bytes too few to be worth marks: below a few
// marks the search counts the records between two places as fast by the
// bytes.
std::span<std::uint32_t> room_for_marks(MarkBuffer* marks, std::size_t n) {
  if (marks == nullptr || n < 4 * mark_every) return {};
  if (marks->size() <= n / mark_every) marks->resize(n / mark_every + 1);
  return *marks;
}

// The marks of a batch that begins where the `count` of bytes read began:
// those set in `marks`, where the count says they hold.
std::span<const std::uint32_t> held_marks(const MarkBuffer* marks, const ReadCount& count) {
  if (count.marks == 0) return {};
  return {marks->data(), count.marks};
}

}  // namespace

char* RecordBuffer::read_room(std::size_t want) {
  if (bytes_.size() < have_ + want + record_spare) bytes_.resize(have_ + want + record_spare);
  return bytes_.data() + have_;
}

void RecordBuffer::add(std::size_t n) {
  have_ += n;
  pad(have_);
}

void RecordBuffer::pad(std::size_t at) { std::memset(bytes_.data() + at, 0, record_spare); }

std::size_t RecordBuffer::take_whole(RecordBatch& batch) {
  std::span<const char> bytes(bytes_.data() + next_, have_ - next_);
  ReadCount count = count_read_records(bytes, ends_, room_for_marks(marks_, bytes.size()));
  batch = {bytes.first(count.run.next), count.run.records, ends_, held_marks(marks_, count)};
  std::size_t z = count.ctrl_z_at == npos ? npos : next_ + count.ctrl_z_at;
  next_ += count.run.next;
  return z;
}

bool RecordBuffer::take_uncounted(RecordBatch& batch) {
  std::size_t n = have_ - next_;
  if (ends_ != LineEnds::cr_only || n < 2) return false;
  const char* p = bytes_.data() + next_;
  std::size_t last = std::string_view(p, n - 1).rfind(cr);
  if (last == std::string_view::npos) return false;
  std::size_t end = last + 2;
  if (std::memchr(p + end, ctrl_z, n - end) != nullptr) return false;
  batch = {{p, end}, 0, ends_, {}, false};
  next_ += end;
  return true;
}

std::size_t RecordBuffer::ctrl_z_in(std::size_t from, std::size_t to) const {
  if (from >= to) return npos;
  const void* z = std::memchr(bytes_.data() + from, ctrl_z, to - from);
  return z == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(z) - bytes_.data());
}

void RecordBuffer::end_at(std::size_t at) {
  have_ = at;
  pad(at);
}

// The two bytes of the line end lie in the spare bytes after the data,
// and the bytes readable after the batch after them.
bool RecordBuffer::finish_last(RecordBatch& batch) {
  if (have_ == next_) return false;
  std::size_t end = have_ + end_unfinished_record(bytes_.data() + have_);
  std::memset(bytes_.data() + end, 0, records_readable_after);
  batch = {{bytes_.data() + next_, end - next_}, 1, ends_};
  next_ = have_;
  return true;
}

void RecordBuffer::carry_whole() {
  if (next_ == 0) return;
  std::memmove(bytes_.data(), bytes_.data() + next_, have_ - next_);
  have_ -= next_;
  next_ = 0;
}

void RecordBuffer::carry_head(std::size_t front, std::size_t width) {
  std::size_t tail = have_ - next_;
  std::size_t keep = std::min(tail, width);
  bool ends_in_cr = tail > width && bytes_[have_ - 1] == cr;
  std::size_t start = front - keep - (ends_in_cr ? 1 : 0);
  if (tail > 0) std::memmove(bytes_.data() + start, bytes_.data() + next_, keep);
  if (ends_in_cr) bytes_[front - 1] = cr;
  next_ = start;
  have_ = front;
}

}  // namespace lineio
