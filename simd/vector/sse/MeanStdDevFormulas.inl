// The closing formulas of the mean and the standard deviation, shared by every build.
namespace {

inline float meanOfSum(double roundedSum, int len) { return static_cast<float>(roundedSum / static_cast<double>(len)); }

// sqrt((n Sxx - Sx^2) / ((n - 1) n)) in double; +0 unless the numerator is positive (a NaN
// or infinite element therefore gives 0).
inline float standardDeviation(double sx, double sxx, int len) {
  const double n = static_cast<double>(len);
  const double numerator = n * sxx - sx * sx;
  if (!(numerator > 0.0)) return 0.0f;
  return static_cast<float>(std::sqrt(numerator / ((n - 1.0) * n)));
}

inline void sequentialSums(const float* src, int len, double& sx, double& sxx) {
  sx = 0.0, sxx = 0.0;
  for (int i = 0; i < len; ++i) {
    const double x = loadScalar(src + i);
    sx += x;
    sxx += x * x;
  }
}

}  // namespace
