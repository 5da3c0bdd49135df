// The block sizes of the units: fixed for the program, a seam for tests
// and measurements, which shrink them to cross every refill and flush.
// Not part of what the program calls (lineio.h).
#pragma once

#include <cstddef>

#include "lineio/platform.h"

namespace lineio {

struct BlockSizes {
  // Read-ahead of disk files: measured best in bench/.
  std::size_t disk_read = 1 << 20;
  std::size_t console_read = 512;  // one typed line per read
  std::size_t write = 512;         // output blocks, as the file's format has them
  // A disk file's output blocks are collected and written this many at a
  // time, as one write, with the outcome of one write a block (output.cpp);
  // 1 writes each block by itself.  Measured best in bench/.
  std::size_t blocks_a_disk_write = 512;
};

/// reset_io (lineio.h) with other block sizes than the program's.
void reset_io(Platform& platform, BlockSizes sizes);

}  // namespace lineio
