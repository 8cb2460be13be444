// The numeric module's two functions, alone in a shared library of their own.
// A consumer reaches the module's functions through pointers into another
// shared library; this library gives the benchmark the same kind of callee
// without a capsule, so the difference between the two is what the capsule
// costs. Built with the module's floating-point flags: the results must agree
// bit for bit.
extern "C" {

__attribute__((visibility("default"))) double velmor_baseline_sign(double x) {
  if (x > 0.0) return 1.0;
  if (x < 0.0) return -1.0;
  return 0.0;
}

__attribute__((visibility("default"))) double velmor_baseline_consecutive_int_sum(double s, double e) {
  const double d = e - s;
  const double a = s + e;
  const double n = d + 1.0;
  const double p = a * n;
  return p * 0.5;
}

}  // extern "C"
