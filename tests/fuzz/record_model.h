// A small model of the record rules, written from the rules alone: what
// one input statement gives for a stream of bytes, without buffers of its
// own.  The fuzz targets compare the I/O layer with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

/// The bytes of one platform read and whether the data ends after them (a
/// Ctrl-Z cut them in a file, or the read gave nothing at all).
struct Chunk {
  std::string bytes;
  bool ends = false;
};

/// What the console receives: each typed line as reads of at most
/// `read_size` bytes; an empty line is a read of nothing, the end of input.
std::vector<Chunk> console_reads(const std::vector<std::string>& typed, std::size_t read_size);

class RecordStream {
 public:
  /// A disk file: its bytes up to the first Ctrl-Z, then the end for good.
  static RecordStream disk(std::string_view file);
  /// The console: the given reads, then nothing but ends.  Only CR ends a
  /// record in a file; at the console a lone LF ends one too.  At a
  /// `terminal` a Ctrl-Z ends the record's text, the rest of its line
  /// dropped; a Ctrl-Z that comes first is the end of input, its line
  /// dropped too; and a prompt drops what the last read left (prompt()).
  /// Answers that are not typed end for good at their first Ctrl-Z.
  static RecordStream console(std::vector<Chunk> reads, bool terminal = false);

  /// One input statement of `width` characters into a field of `length`:
  /// the field, or nothing at end of file.
  std::optional<std::string> read(std::size_t width, std::size_t length);
  /// A prompt written to the console: at a terminal the bytes of the last
  /// read that no statement took are gone; redirected, they are answers.
  void prompt();

 private:
  static constexpr int end = -1;
  int next_byte();
  bool load_next_chunk();

  std::vector<Chunk> chunks_;
  bool console_ = false;
  bool terminal_ = false;
  std::size_t chunk_ = 0;  // the chunk being taken from, once loaded
  bool loaded_ = false;
  std::size_t at_ = 0;      // next byte of that chunk
  bool end_taken_ = false;  // its end has been met
  bool finished_ = false;   // a disk file's end has been met
};

}  // namespace fuzz
