// Files read ahead of their turn: whole small files taken into records on
// any thread, and a failure met ahead held until its turn.
#include <cstring>

#include "lineio/records.h"
#include "lineio/text_codes.h"
#include "lineio/unit.h"

namespace lineio {
namespace {

// The end of the data ends the last record if it has begun, as
// read_records ends it.
std::size_t finish_records(ReadBuffer& buffer, std::size_t n, RecordBatch& batch) {
  RecordRun run = whole_records({buffer.data(), n}, n, batch.ends);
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

bool read_whole_records(const FileAhead& file, ReadBuffer& buffer, RecordBatch& batch) {
  auto size = static_cast<std::size_t>(file.size);
  std::size_t room = size + 2 + records_readable_after;
  if (buffer.size() < room) buffer.resize(room);
  SysResult r = read_whole(file, buffer.data());
  if (!r.ok() || r.value != file.size) return false;
  std::size_t n = size;
  if (const void* z = std::memchr(buffer.data(), ctrl_z, n)) n = static_cast<std::size_t>(static_cast<const char*>(z) - buffer.data());
  batch.records = 0;
  batch.ends = file.ends;
  std::size_t end = n == 0 ? 0 : finish_records(buffer, n, batch);
  std::memset(buffer.data() + end, 0, records_readable_after);
  batch.bytes = {buffer.data(), end};
  return true;
}

std::optional<FileId> unit_identity(int unit) {
  UNITREC* u = io().table.find(unit);
  if (u == nullptr) return std::nullopt;
  return io().platform->identity(u->handle);
}

bool reads_disk_file(int unit) {
  UNITREC* u = io().table.find(unit);
  return u != nullptr && !u->console && !u->device && io().platform->file_kind(u->handle) == FileKind::regular;
}

HeldFailure hold_failure(IoStatus s) { return {s, io().failure}; }

void check_held(const HeldFailure& held) {
  if (held.status == status::ok) return;
  io().failure = held.context;
  check(held.status);
}

}  // namespace lineio
