#include "fuzz/record_model.h"

#include <algorithm>

namespace fuzz {
namespace {

constexpr char ctrl_z = '\x1a';

Chunk cut_at_ctrl_z(std::string bytes) {
  std::size_t z = bytes.find(ctrl_z);
  bool ends = bytes.empty() || z != std::string::npos;
  if (z != std::string::npos) bytes.resize(z);
  return {std::move(bytes), ends};
}

}  // namespace

// A Ctrl-Z typed at a terminal does not end the console's data: it ends the
// answer (read).
std::vector<Chunk> console_reads(const std::vector<std::string>& typed, std::size_t read_size) {
  std::vector<Chunk> reads;
  for (const std::string& line : typed) {
    if (line.empty()) reads.push_back({"", true});
    for (std::size_t at = 0; at < line.size(); at += read_size) reads.push_back({line.substr(at, read_size), false});
  }
  return reads;
}

RecordStream RecordStream::disk(std::string_view file) {
  RecordStream s;
  Chunk all = cut_at_ctrl_z(std::string(file));
  all.ends = true;
  s.chunks_.push_back(all);
  return s;
}

// Answers that are not typed end at their first Ctrl-Z, in whichever read
// it comes: the reads after it are never made.
std::vector<Chunk> cut_reads_at_ctrl_z(std::vector<Chunk> reads) {
  for (std::size_t i = 0; i < reads.size(); ++i) {
    std::size_t z = reads[i].bytes.find(ctrl_z);
    if (z == std::string::npos) continue;
    reads[i].bytes.resize(z);
    reads[i].ends = true;
    reads.resize(i + 1);
    break;
  }
  return reads;
}

RecordStream RecordStream::console(std::vector<Chunk> reads, bool terminal) {
  RecordStream s;
  s.chunks_ = terminal ? std::move(reads) : cut_reads_at_ctrl_z(std::move(reads));
  s.console_ = true;
  s.terminal_ = terminal;
  return s;
}

void RecordStream::prompt() {
  if (terminal_ && loaded_) at_ = chunks_[chunk_].bytes.size();
}

// Past the given reads the console only ever gives nothing.
bool RecordStream::load_next_chunk() {
  if (finished_) return false;
  if (loaded_) ++chunk_;
  loaded_ = true;
  at_ = 0;
  end_taken_ = false;
  if (chunk_ >= chunks_.size()) chunks_.push_back({"", true});
  return true;
}

int RecordStream::next_byte() {
  for (;;) {
    if (loaded_ && at_ < chunks_[chunk_].bytes.size()) return static_cast<unsigned char>(chunks_[chunk_].bytes[at_++]);
    if (loaded_ && chunks_[chunk_].ends && !end_taken_) {
      end_taken_ = true;
      if (!console_ || !terminal_) finished_ = true;
      return end;
    }
    if (!load_next_chunk()) return end;
  }
}

std::optional<std::string> RecordStream::read(std::size_t width, std::size_t length) {
  // Each statement at a terminal starts afresh: an end not yet met is
  // forgotten.  Elsewhere an end, once due, stays due.
  if (console_ && terminal_ && loaded_) end_taken_ = true;
  std::string record;
  bool begun = false;
  bool cut = false;  // a Ctrl-Z on the console: the rest of the line is dropped
  for (;;) {
    int c = next_byte();
    if (c == end) break;
    // A Ctrl-Z first in a typed answer is the end of input, its line dropped.
    bool stop = console_ && c == ctrl_z;
    if (!cut && !stop) begun = true;
    if (c == '\r') {
      next_byte();  // the byte after a CR belongs to the line end
      break;
    }
    if (console_ && c == '\n') break;
    cut = cut || stop;
    if (!cut) record.push_back(static_cast<char>(c));
  }
  if (!begun) return std::nullopt;
  // A width beyond the field drops the record's first characters.
  std::size_t dropped = width > length ? width - length : 0;
  std::string field = record.size() > dropped ? record.substr(dropped, std::min(width, length)) : "";
  field.resize(length, ' ');
  return field;
}

}  // namespace fuzz
