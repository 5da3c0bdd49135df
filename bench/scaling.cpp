// The yardstick of the parallel benchmark: the plainest parallel search of
// a corpus there is.  THREADS threads claim the parts of the named files in
// order, 256 KiB each, open its file, read the part a 64 KiB piece at a
// time at its offset, count the line ends in it and close the file again
// (so that a corpus of more files than a process may hold open is read as
// well); the total goes to standard output.
// The threads share nothing but the number of the next part, so this
// program's time on two processors against its time on one is what those
// processors give for reading text from the system's cache and scanning
// it, beside which KOVLAT's own two-core ratio can be read.  Its threads
// are kept on processors of their own by the I/O layer, as KOVLAT's are:
// otherwise the system may run both on one processor for much of a short
// run.
//
//   kovlat_scaling THREADS FILE...
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "lineio/lineio.h"
#include "lineio/system.h"
#include "placement.h"

namespace {

constexpr std::int64_t part = 256 << 10;
constexpr std::size_t piece = 64 << 10;

struct Corpus {
  std::vector<const char*> names;
  std::vector<std::int64_t> sizes;
  std::vector<std::int64_t> first_part;  // the number of each file's first part
  std::int64_t parts = 0;
};

struct Claims {
  std::atomic<std::int64_t> next{0};
  std::atomic<std::uint64_t> line_ends{0};
  std::atomic<bool> failed{false};
};

// Byte-wide sums of at most 255 compares each: a loop that the compiler
// turns into vector compares and adds.
std::uint64_t line_ends_in(const char* p, std::size_t n) {
  std::uint64_t total = 0;
  while (n > 0) {
    std::size_t m = std::min<std::size_t>(n, 255);
    unsigned char sum = 0;
    for (std::size_t k = 0; k < m; ++k) sum = static_cast<unsigned char>(sum + (p[k] == '\n'));
    total += sum;
    p += m;
    n -= m;
  }
  return total;
}

// The line ends of one part, or false when a read fails.
bool count_part(const Corpus& c, std::size_t file, std::int64_t offset, std::vector<char>& buffer,
                std::uint64_t& line_ends) {
  int handle = ::open(c.names[file], O_RDONLY);
  if (handle < 0) return false;
  std::int64_t end = std::min(offset + part, c.sizes[file]);
  bool read = true;
  for (std::int64_t at = offset; at < end;) {
    auto want = static_cast<std::size_t>(std::min<std::int64_t>(end - at, piece));
    ssize_t n = ::pread(handle, buffer.data(), want, at);
    if (n < 0) read = false;
    if (n <= 0) break;
    line_ends += line_ends_in(buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
  ::close(handle);
  return read;
}

void count_parts(const Corpus& c, Claims& claims) {
  std::vector<char> buffer(piece);
  std::uint64_t line_ends = 0;
  for (std::int64_t p; (p = claims.next.fetch_add(1)) < c.parts;) {
    auto after = std::upper_bound(c.first_part.begin(), c.first_part.end(), p);
    auto file = static_cast<std::size_t>(after - c.first_part.begin() - 1);
    if (!count_part(c, file, (p - c.first_part[file]) * part, buffer, line_ends)) claims.failed = true;
  }
  claims.line_ends += line_ends;
}

bool open_corpus(int count, char** names, Corpus& c) {
  for (int k = 0; k < count; ++k) {
    struct stat st {};
    if (::stat(names[k], &st) != 0) {
      std::perror(names[k]);
      return false;
    }
    c.names.push_back(names[k]);
    c.sizes.push_back(st.st_size);
    c.first_part.push_back(c.parts);
    c.parts += (st.st_size + part - 1) / part;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = argc > 2 ? std::atoi(argv[1]) : 0;
  if (threads < 1) {
    std::fprintf(stderr, "usage: %s THREADS FILE...\n", argv[0]);
    return 2;
  }
  lineio::reset_io(lineio::system_platform());
  Corpus corpus;
  if (!open_corpus(argc - 2, argv + 2, corpus)) return 1;
  Claims claims;
  // The threads are kept on processors of their own, one each.
  bool kept = static_cast<unsigned>(threads) <= lineio::cpu_count();
  if (kept) bench::keep_thread_at(0);
  std::vector<std::thread> others;
  for (int k = 1; k < threads; ++k)
    others.emplace_back([&, k] {
      if (kept) bench::keep_thread_at(static_cast<unsigned>(k));
      count_parts(corpus, claims);
    });
  count_parts(corpus, claims);
  for (std::thread& t : others) t.join();
  if (claims.failed) {
    std::fprintf(stderr, "%s: a read failed\n", argv[0]);
    return 1;
  }
  std::printf("%llu line ends\n", static_cast<unsigned long long>(claims.line_ends.load()));
  return 0;
}
