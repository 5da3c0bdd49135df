// What the processor running the program offers beyond the baseline of its
// architecture, asked once: the one answer that every vector path of the
// program and of the I/O layer goes by.
#pragma once

namespace lineio {

struct CpuFeatures {
  bool avx2 = false;
  bool popcnt = false;
  bool bmi = false;
  bool bmi2 = false;
};

/// The features of this processor; all false where they cannot be asked
/// (another architecture).
const CpuFeatures& cpu_features();

/// True when code built for AVX2 with POPCNT, BMI1 and BMI2 may run.
inline bool has_avx2_scan() {
  const CpuFeatures& f = cpu_features();
  return f.avx2 && f.popcnt && f.bmi && f.bmi2;
}

}  // namespace lineio
