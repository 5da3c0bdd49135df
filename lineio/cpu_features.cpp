/*
 * Queries the processor on first use and keeps the answer.
 */
#include "lineio/cpu_features.h"

namespace lineio {
namespace {

CpuFeatures ask() {
  CpuFeatures f;
#if defined(__x86_64__)
  // The queries need this when a static initialiser gets here first.
  __builtin_cpu_init();
  f.avx2 = __builtin_cpu_supports("avx2");
  f.popcnt = __builtin_cpu_supports("popcnt");
  f.bmi = __builtin_cpu_supports("bmi");
  f.bmi2 = __builtin_cpu_supports("bmi2");
#endif
  return f;
}

}  // namespace

const CpuFeatures& cpu_features() {
  // Threads that arrive together still run ask only once.
  static const CpuFeatures features = ask();
  return features;
}

}  // namespace lineio
