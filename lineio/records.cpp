#include "lineio/records.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lineio {
namespace {

constexpr char cr = '\r';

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
__attribute__((target("avx2"))) std::uint64_t cr_mask(const char* p) {
  const __m256i crs = _mm256_set1_epi8(cr);
  auto lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  auto hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  auto m_lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, crs)));
  auto m_hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, crs)));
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

__attribute__((target("avx2,popcnt,bmi"))) RecordRun whole_records_avx2(const char* p, std::size_t stop) {
  RecordRun run;
  std::size_t at = 0;
  for (; at + 64 <= stop; at += 64) count_window(cr_mask(p + at), at, run);
  return count_from(p, run.next > at ? run.next : at, stop, run);
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  return yes;
}
#endif

}  // namespace

RecordRun whole_records_plain(std::span<const char> bytes, std::size_t limit) {
  return limit < 2 ? RecordRun{} : count_from(bytes.data(), 0, limit - 1, {});
}

RecordRun whole_records(std::span<const char> bytes, std::size_t limit) {
  if (limit < 2) return {};
#if defined(__x86_64__)
  if (has_avx2()) return whole_records_avx2(bytes.data(), limit - 1);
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

}  // namespace lineio
