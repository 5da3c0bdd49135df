#include "lineio/records.h"
#include "lineio/records_plain.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "lineio/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lineio {
namespace {

// From `at`, a record start: one record per CR, jumping over the byte the
// CR takes.  Only CRs before `stop` (= limit - 1) can end a whole record.
RecordRun count_from(const char* p, std::size_t at, std::size_t stop, RecordRun run) {
  while (at < stop) {
    const void* found = std::memchr(p + at, cr, stop - at);
    if (found == nullptr) break;
    std::size_t t = static_cast<std::size_t>(static_cast<const char*>(found) - p);
    ++run.records;
    run.next = at = t + 2;
  }
  return run;
}

// The first CR or LF of p[at, n), or n: one byte at a time.
std::size_t line_end_plain(const char* p, std::size_t at, std::size_t n) {
  while (at < n && p[at] != cr && p[at] != lf) ++at;
  return at;
}

#if defined(__x86_64__)
__attribute__((target("avx2,bmi"))) std::size_t line_end_avx2(const char* p, std::size_t at, std::size_t n) {
  const __m256i crs = _mm256_set1_epi8(cr), lfs = _mm256_set1_epi8(lf);
  for (; at + 32 <= n; at += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    auto m = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, crs), _mm256_cmpeq_epi8(v, lfs))));
    if (m != 0) return at + static_cast<std::size_t>(__builtin_ctz(m));
  }
  return line_end_plain(p, at, n);
}
#endif

// The first CR, or (LineEnds::cr_or_lf) CR or LF, of p[at, n); n when
// there is none.
std::size_t line_end(const char* p, std::size_t at, std::size_t n, LineEnds ends) {
  if (ends == LineEnds::cr_only) {
    const void* found = at < n ? std::memchr(p + at, cr, n - at) : nullptr;
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - p) : n;
  }
#if defined(__x86_64__)
  if (has_avx2_scan()) return line_end_avx2(p, at, n);
#endif
  return line_end_plain(p, at, n);
}

// The length of the line end at p[t]: a CR and the byte it takes, or an LF.
std::size_t end_length(const char* p, std::size_t t) { return p[t] == cr ? 2 : 1; }

// From `at`, a record start, one record per line end wholly before `limit`,
// jumping over the byte each CR takes.
RecordRun count_lines_from(const char* p, std::size_t at, std::size_t limit, RecordRun run) {
  while (at < limit) {
    std::size_t t = line_end(p, at, limit, LineEnds::cr_or_lf);
    if (t == limit) break;
    std::size_t next = t + end_length(p, t);
    if (next > limit) break;
    ++run.records;
    run.next = at = next;
  }
  return run;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i crs_at(const char* p) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi8(cr));
}

__attribute__((target("avx2"))) std::uint64_t cr_mask(const char* p) {
  auto m_lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(crs_at(p)));
  auto m_hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(crs_at(p + 32)));
  return (std::uint64_t{m_hi} << 32) | m_lo;
}

// The CRs of one 64-byte window at `base`.  A CR at or after run.next ends
// a record; one just before it is the byte taken by the previous CR.  With
// no two CRs side by side every CR counts, so a popcount does it.
__attribute__((target("avx2,popcnt,bmi"))) void count_window(std::uint64_t m, std::size_t base, RecordRun& run) {
  if (m == 0) return;
  bool first_counts = base + static_cast<std::size_t>(__builtin_ctzll(m)) >= run.next;
  if (first_counts && (m & (m << 1)) == 0) {
    run.records += static_cast<std::uint32_t>(__builtin_popcountll(m));
    run.next = base + 63 - static_cast<std::size_t>(__builtin_clzll(m)) + 2;
    return;
  }
  for (; m != 0; m &= m - 1) {
    std::size_t t = base + static_cast<std::size_t>(__builtin_ctzll(m));
    if (t < run.next) continue;
    ++run.records;
    run.next = t + 2;
  }
}

__attribute__((target("avx2,popcnt,bmi"))) RecordRun exact_windows(const char* p, std::size_t stop) {
  RecordRun run;
  std::size_t at = 0;
  for (; at + 64 <= stop; at += 64) count_window(cr_mask(p + at), at, run);
  return count_from(p, run.next > at ? run.next : at, stop, run);
}

__attribute__((target("avx2"))) inline __m256i lfs_at(const char* p) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi8(lf));
}

__attribute__((target("avx2"))) inline __m256i load_at(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// What the count of CRs tells besides the count.  `pairs`: some CR has a
// CR right after it (only then can a CR be a byte taken by the one
// before).  `apart`: some CR lacks an LF right after it, or some LF after
// the first byte lacks a CR right before it (where neither happens the
// bytes are CR LF lines, whose LFs are all taken by their CRs); told only
// when asked for.  `stops`: some byte is a Ctrl-Z; told only when asked for.
// `marked`: the marks asked for were set (where the count gave up on the
// fast way, they mean nothing).
struct CountSigns {
  bool pairs = false, apart = false, stops = false, marked = false;
};

// The signs as vector lanes, while the count runs.
struct SignLanes {
  __m256i paired, unmatched, stopped;
};

// The CRs of the 32 bytes at q (a lane of all ones for each), and what
// they and the bytes after them add to the signs.
template <bool Lf, bool Z>
__attribute__((target("avx2"))) inline __m256i look_at(const char* q, SignLanes& signs) {
  __m256i v = load_at(q);
  __m256i a = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(cr));
  signs.paired = _mm256_or_si256(signs.paired, _mm256_and_si256(a, crs_at(q + 1)));
  if constexpr (Lf) signs.unmatched = _mm256_or_si256(signs.unmatched, _mm256_xor_si256(a, lfs_at(q + 1)));
  if constexpr (Z) signs.stopped = _mm256_or_si256(signs.stopped, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(ctrl_z)));
  return a;
}

// The CRs among the first `stop` bytes (a multiple of 32), 64 at a time
// while it lasts, with byte-wide counters summed before they can overflow.
// The Ctrl-Z compare (`Z`) rides on the same loads, so that bytes just read
// are looked at once for both.
template <bool Lf, bool Z>
__attribute__((target("avx2"))) std::uint64_t count_crs(const char* p, std::size_t stop, CountSigns& signs) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i total = zero;
  SignLanes lanes{zero, zero, zero};
  std::size_t at = 0;
  while (at + 64 <= stop) {
    __m256i lo = zero, hi = zero;
    for (int k = 0; k < 255 && at + 64 <= stop; ++k, at += 64) {
      lo = _mm256_sub_epi8(lo, look_at<Lf, Z>(p + at, lanes));
      hi = _mm256_sub_epi8(hi, look_at<Lf, Z>(p + at + 32, lanes));
    }
    total = _mm256_add_epi64(total, _mm256_add_epi64(_mm256_sad_epu8(lo, zero), _mm256_sad_epu8(hi, zero)));
  }
  if (at < stop)
    total = _mm256_add_epi64(total, _mm256_sad_epu8(_mm256_sub_epi8(zero, look_at<Lf, Z>(p + at, lanes)), zero));
  signs.pairs = !_mm256_testz_si256(lanes.paired, lanes.paired);
  signs.apart = !_mm256_testz_si256(lanes.unmatched, lanes.unmatched);
  signs.stops = !_mm256_testz_si256(lanes.stopped, lanes.stopped);
  alignas(32) std::uint64_t sums[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(sums), total);
  return sums[0] + sums[1] + sums[2] + sums[3];
}

// count_crs, with marks[k] the CRs of the first k * mark_every bytes for
// each k up to stop / mark_every.
template <bool Lf, bool Z>
std::uint64_t count_crs_marked(const char* p, std::size_t stop, CountSigns& signs, std::uint32_t* marks) {
  std::uint64_t total = 0;
  marks[0] = 0;
  for (std::size_t at = 0; at < stop; at += mark_every) {
    CountSigns part;
    total += count_crs<Lf, Z>(p + at, std::min(mark_every, stop - at), part);
    signs.pairs = signs.pairs || part.pairs;
    signs.apart = signs.apart || part.apart;
    signs.stops = signs.stops || part.stops;
    if (at + mark_every <= stop) marks[(at + mark_every) / mark_every] = static_cast<std::uint32_t>(total);
  }
  return total;
}

template <bool Lf, bool Z>
std::uint64_t count_crs_or_mark(const char* p, std::size_t stop, CountSigns& signs, std::uint32_t* marks) {
  return marks != nullptr ? count_crs_marked<Lf, Z>(p, stop, signs, marks) : count_crs<Lf, Z>(p, stop, signs);
}

// Without CR pairs every CR ends a record, and the next record begins two
// bytes after the last of them.  With `Z` the count gives up, with
// signs.stops set, where the first stop / 32 * 32 bytes hold a Ctrl-Z.
// Given `marks`, it sets them on the way, and they hold where the CRs are
// the records' ends (signs.marked).
template <bool Z = false>
RecordRun whole_records_avx2(const char* p, std::size_t stop, CountSigns& signs, std::uint32_t* marks = nullptr) {
  std::size_t blocks = stop / 32 * 32;
  std::uint64_t crs = count_crs_or_mark<false, Z>(p, blocks, signs, marks);
  if (signs.stops) return {};
  if (signs.pairs || crs > UINT32_MAX) return exact_windows(p, stop);
  signs.marked = marks != nullptr;
  RecordRun run{static_cast<std::uint32_t>(crs), 0};
  if (crs > 0) run.next = std::string_view(p, blocks).rfind(cr) + 2;
  return count_from(p, run.next > blocks ? run.next : blocks, stop, run);
}

__attribute__((target("avx2"))) inline std::uint64_t mask_of(__m256i lo, __m256i hi, char c) {
  auto m_lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, _mm256_set1_epi8(c))));
  auto m_hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, _mm256_set1_epi8(c))));
  return (std::uint64_t{m_hi} << 32) | m_lo;
}

// The CRs and the LFs of the 64 bytes at p, a bit for each.
__attribute__((target("avx2"))) void line_end_masks(const char* p, std::uint64_t& crs, std::uint64_t& lfs) {
  __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  crs = mask_of(lo, hi, cr);
  lfs = mask_of(lo, hi, lf);
}

// The line ends of one 64-byte window at `base`, where an LF also ends a
// record.  The window's first byte is taken when the record before ended
// in a CR just before it (run.next past base).  With no CR next to another
// CR every CR ends a record and takes the byte after it, so the LFs that
// end one are those not just after a CR: two popcounts do it.
__attribute__((target("avx2,popcnt,bmi"))) void count_line_window(std::uint64_t crs, std::uint64_t lfs,
                                                                  std::size_t base, RecordRun& run) {
  if ((crs | lfs) == 0) return;
  std::uint64_t first_taken = run.next > base ? 1 : 0;
  if ((crs & ((crs << 1) | first_taken)) == 0) {
    std::uint64_t ends = crs | (lfs & ~((crs << 1) | first_taken));
    if (ends == 0) return;
    run.records += static_cast<std::uint32_t>(__builtin_popcountll(ends));
    auto last = static_cast<std::size_t>(63 - __builtin_clzll(ends));
    run.next = base + last + ((crs >> last) & 1 ? 2 : 1);
    return;
  }
  for (std::uint64_t m = crs | lfs; m != 0; m &= m - 1) {
    auto at = static_cast<std::size_t>(__builtin_ctzll(m));
    if (base + at < run.next) continue;
    ++run.records;
    run.next = base + at + ((crs >> at) & 1 ? 2 : 1);
  }
}

// Windows of 64 bytes while every CR in one has its taken byte before the
// limit, then the rest one record at a time.
__attribute__((target("avx2,popcnt,bmi"))) RecordRun line_windows(const char* p, std::size_t limit) {
  RecordRun run;
  std::size_t at = 0;
  for (; at + 64 < limit; at += 64) {
    std::uint64_t crs = 0, lfs = 0;
    line_end_masks(p + at, crs, lfs);
    count_line_window(crs, lfs, at, run);
  }
  return count_lines_from(p, run.next > at ? run.next : at, limit, run);
}

// Text of CR LF lines has every LF taken by its CR, so its records are
// counted as where only CRs end them; any other text goes by windows.
// With `Z`, as whole_records_avx2.
template <bool Z = false>
RecordRun whole_lines_avx2(const char* p, std::size_t limit, CountSigns& signs, std::uint32_t* marks = nullptr) {
  std::size_t blocks = (limit - 1) / 32 * 32;
  if (blocks == 0) return count_lines_from(p, 0, limit, {});
  std::uint64_t crs = count_crs_or_mark<true, Z>(p, blocks, signs, marks);
  if (signs.stops) return {};
  if (signs.pairs || signs.apart || p[0] == lf || crs > UINT32_MAX) return line_windows(p, limit);
  signs.marked = marks != nullptr;
  RecordRun run{static_cast<std::uint32_t>(crs), 0};
  if (crs > 0) run.next = std::string_view(p, blocks).rfind(cr) + 2;
  return count_lines_from(p, run.next > blocks ? run.next : blocks, limit, run);
}

#endif

}  // namespace

RecordRun whole_records_plain(std::span<const char> bytes, std::size_t limit, LineEnds ends) {
  if (ends == LineEnds::cr_or_lf) return count_lines_from(bytes.data(), 0, limit, {});
  return limit < 2 ? RecordRun{} : count_from(bytes.data(), 0, limit - 1, {});
}

RecordRun whole_records(std::span<const char> bytes, std::size_t limit, LineEnds ends) {
  if (limit < 2) return whole_records_plain(bytes, limit, ends);
#if defined(__x86_64__)
  if (has_avx2_scan()) {
    CountSigns signs;
    return ends == LineEnds::cr_only ? whole_records_avx2(bytes.data(), limit - 1, signs)
                                     : whole_lines_avx2(bytes.data(), limit, signs);
  }
#endif
  return whole_records_plain(bytes, limit, ends);
}

// The vector count looks for a Ctrl-Z in the bytes it counts, the whole
// 32-byte blocks; the few after them are looked at alone.  Where there is
// one, the records before it are counted again: a Ctrl-Z is rare, and
// ends the data.
ReadCount count_read_records(std::span<const char> bytes, LineEnds ends, std::span<std::uint32_t> marks) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  ReadCount count;
#if defined(__x86_64__)
  if (has_avx2_scan() && n >= 2) {
    CountSigns signs;
    std::size_t blocks = (n - 1) / 32 * 32;
    std::uint32_t* m = marks.size() > blocks / mark_every ? marks.data() : nullptr;
    count.run = ends == LineEnds::cr_only ? whole_records_avx2<true>(p, n - 1, signs, m)
                                          : whole_lines_avx2<true>(p, n, signs, m);
    count.marks = signs.marked ? blocks / mark_every + 1 : 0;
    if (!signs.stops && std::memchr(p + blocks, ctrl_z, n - blocks) == nullptr) return count;
  }
#endif
  count.marks = 0;
  if (const void* z = std::memchr(p, ctrl_z, n)) {
    count.ctrl_z_at = static_cast<std::size_t>(static_cast<const char*>(z) - p);
    count.run = whole_records(bytes.first(count.ctrl_z_at), count.ctrl_z_at, ends);
  } else {
    count.run = whole_records(bytes, n, ends);
  }
  return count;
}

#if defined(__x86_64__)
namespace {

// The CRs of p[0, n), 32 bytes at a time.
__attribute__((target("avx2,popcnt"))) std::uint32_t count_cr_bytes(const char* p, std::size_t n) {
  std::uint32_t count = 0;
  std::size_t at = 0;
  for (; at + 32 <= n; at += 32)
    count += static_cast<std::uint32_t>(
        __builtin_popcount(static_cast<std::uint32_t>(_mm256_movemask_epi8(crs_at(p + at)))));
  for (; at < n; ++at) count += p[at] == cr ? 1 : 0;
  return count;
}

}  // namespace
#endif

// Where the marks hold, every CR ends a record (and takes the byte after
// it), so the records whose line end lies before the limit are the CRs
// before limit - 1: those of the marks between, and of the bytes at
// either end of them.  The next record begins two bytes after the last.
RecordRun records_from(std::span<const char> bytes, std::span<const std::uint32_t> marks, std::size_t from,
                       std::size_t limit, LineEnds ends) {
#if defined(__x86_64__)
  std::size_t stop = limit - 1, first = (from + mark_every - 1) / mark_every, last = stop / mark_every;
  if (limit >= from + 4 * mark_every && last < marks.size() && has_avx2_scan()) {
    const char* p = bytes.data();
    std::uint32_t count = count_cr_bytes(p + from, first * mark_every - from) + (marks[last] - marks[first]) +
                          count_cr_bytes(p + last * mark_every, stop - last * mark_every);
    if (count == 0) return {};
    std::size_t end = std::string_view(p + from, stop - from).rfind(cr);
    return {count, end + 2};
  }
#endif
  return whole_records(bytes.subspan(from), limit - from, ends);
}

std::size_t next_line_end(std::span<const char> bytes, std::size_t from, LineEnds ends) {
  std::size_t t = from < bytes.size() ? line_end(bytes.data(), from, bytes.size(), ends) : bytes.size();
  return t < bytes.size() ? t : npos;
}

std::size_t record_end(std::span<const char> bytes, std::size_t from, LineEnds ends) {
  if (from >= bytes.size()) return npos;
  std::size_t t = line_end(bytes.data(), from, bytes.size(), ends);
  return t < bytes.size() && t + end_length(bytes.data(), t) <= bytes.size() ? t : npos;
}

RecordBounds bounds_in_batch(std::span<const char> bytes, std::size_t from, LineEnds ends) {
  std::size_t t = line_end(bytes.data(), from, bytes.size(), ends);
  return {t, t + end_length(bytes.data(), t)};
}

std::size_t first_record_start(std::span<const char> bytes, std::size_t from, LineEnds ends) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (from < n) {
    std::size_t t = line_end(p, from, n, ends);
    if (t == n) return npos;
    std::size_t next = t + end_length(p, t);
    if (p[t - 1] != cr) return next <= n ? next : npos;
    from = t + 1;
  }
  return npos;
}

std::size_t end_unfinished_record(char* end) {
  bool ends_in_cr = end[-1] == cr;
  end[0] = ends_in_cr ? '\n' : cr;
  end[1] = '\n';
  return ends_in_cr ? 1 : 2;
}

}  // namespace lineio
