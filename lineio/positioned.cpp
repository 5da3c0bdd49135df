// Reads of a disk file at chosen offsets, for a search that reads one file
// on several threads, and the unit's own reading taken up where they end.
#include "lineio/unit.h"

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
  return PositionedFile{PositionedReader(p, u->handle), size.value};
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
