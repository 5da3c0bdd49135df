#include "lineio/records.h"
#include "lineio/records_plain.h"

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

// The CRs among the first `stop` bytes (a multiple of 32), 64 at a time
// while it lasts, with byte-wide counters summed before they can overflow.
// Also tells whether any CR has a CR right after it: only then can a CR be
// a byte taken by the one before.
__attribute__((target("avx2"))) std::uint64_t count_crs(const char* p, std::size_t stop, bool& pairs) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i total = zero, paired = zero;
  std::size_t at = 0;
  while (at + 64 <= stop) {
    __m256i lo = zero, hi = zero;
    for (int k = 0; k < 255 && at + 64 <= stop; ++k, at += 64) {
      __m256i a = crs_at(p + at), b = crs_at(p + at + 32);
      lo = _mm256_sub_epi8(lo, a);
      hi = _mm256_sub_epi8(hi, b);
      __m256i both = _mm256_or_si256(_mm256_and_si256(a, crs_at(p + at + 1)), _mm256_and_si256(b, crs_at(p + at + 33)));
      paired = _mm256_or_si256(paired, both);
    }
    total = _mm256_add_epi64(total, _mm256_add_epi64(_mm256_sad_epu8(lo, zero), _mm256_sad_epu8(hi, zero)));
  }
  if (at < stop) {
    __m256i a = crs_at(p + at);
    total = _mm256_add_epi64(total, _mm256_sad_epu8(_mm256_sub_epi8(zero, a), zero));
    paired = _mm256_or_si256(paired, _mm256_and_si256(a, crs_at(p + at + 1)));
  }
  pairs = !_mm256_testz_si256(paired, paired);
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// Without CR pairs every CR ends a record, and the next record begins two
// bytes after the last of them.
RecordRun whole_records_avx2(const char* p, std::size_t stop) {
  bool pairs = false;
  std::size_t blocks = stop / 32 * 32;
  std::uint64_t crs = count_crs(p, blocks, pairs);
  if (pairs || crs > UINT32_MAX) return exact_windows(p, stop);
  RecordRun run{static_cast<std::uint32_t>(crs), 0};
  if (crs > 0) run.next = std::string_view(p, blocks).rfind(cr) + 2;
  return count_from(p, run.next > blocks ? run.next : blocks, stop, run);
}

#endif

}  // namespace

RecordRun whole_records_plain(std::span<const char> bytes, std::size_t limit) {
  return limit < 2 ? RecordRun{} : count_from(bytes.data(), 0, limit - 1, {});
}

RecordRun whole_records(std::span<const char> bytes, std::size_t limit) {
  if (limit < 2) return {};
#if defined(__x86_64__)
  if (has_avx2_scan()) return whole_records_avx2(bytes.data(), limit - 1);
#endif
  return whole_records_plain(bytes, limit);
}

std::size_t record_end(std::span<const char> bytes, std::size_t from) {
  if (from >= bytes.size()) return npos;
  const void* found = std::memchr(bytes.data() + from, cr, bytes.size() - from);
  if (found == nullptr) return npos;
  auto t = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
  return t + 1 < bytes.size() ? t : npos;
}

std::size_t end_unfinished_record(char* end) {
  bool ends_in_cr = end[-1] == cr;
  end[0] = ends_in_cr ? '\n' : cr;
  end[1] = '\n';
  return ends_in_cr ? 1 : 2;
}

}  // namespace lineio
