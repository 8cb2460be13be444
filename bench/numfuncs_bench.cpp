// What a call through a fetched capsule pointer costs: each numeric function
// runs over a large array through the pointer the consumer header hands out
// ("capsule"), through a plain pointer to the same arithmetic in a shared
// library of its own ("library", the baseline), and as that arithmetic
// compiled here and called directly ("direct", a second reference). Both
// pointers lead into a shared library, as a consumer's do, so capsule /
// library is what the capsule costs; library / direct is what calling into a
// shared library through a pointer costs on this machine. The last lines give
// the ratios per function (median CPU time of the repetitions).
#include <Python.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "embedded.hpp"
#include "velmor/kestin/Math/numfuncs.hpp"

namespace {

// The module's arithmetic, kept out of line so the baseline is a real call,
// not a loop the compiler could vectorise; noipa also keeps from the caller
// what it knows of the callee's registers, which a call through a pointer
// cannot know either.
__attribute__((noipa)) double direct_sign(double x) {
  if (x > 0.0) return 1.0;
  if (x < 0.0) return -1.0;
  return 0.0;
}

__attribute__((noipa)) double direct_consecutive_int_sum(double s, double e) {
  const double d = e - s;
  const double a = s + e;
  const double n = d + 1.0;
  const double p = a * n;
  return p * 0.5;
}

// The direct references as callables of their own type: the call inside stays direct.
constexpr auto call_direct_sign = [](double x) { return direct_sign(x); };
constexpr auto call_direct_sum = [](double s, double e) { return direct_consecutive_int_sum(s, e); };

constexpr std::size_t kCalls = std::size_t{1} << 20;

velmor::numfuncs::Api api;

// The baseline library's functions, as plain pointers.
struct Baseline {
  double (*sign)(double) = nullptr;
  double (*consecutive_int_sum)(double, double) = nullptr;
} baseline;

// RTLD_NOW | RTLD_LOCAL: the flags the interpreter loads extension modules with.
bool load_baseline() {
  void* lib = dlopen(VELMOR_BASELINE_LIB, RTLD_NOW | RTLD_LOCAL);
  if (lib) {
    baseline.sign = reinterpret_cast<double (*)(double)>(dlsym(lib, "velmor_baseline_sign"));
    baseline.consecutive_int_sum =
        reinterpret_cast<double (*)(double, double)>(dlsym(lib, "velmor_baseline_consecutive_int_sum"));
  }
  if (!baseline.sign || !baseline.consecutive_int_sum) {
    std::fprintf(stderr, "loading %s: %s\n", VELMOR_BASELINE_LIB, dlerror());
    return false;
  }
  return true;
}

std::vector<double> xs, ss, es, out;

void make_inputs() {
  std::mt19937_64 rng(20240601);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  std::uniform_int_distribution<int> start(-1000, 1000), length(-2, 1000);
  xs.resize(kCalls);
  ss.resize(kCalls);
  es.resize(kCalls);
  out.resize(kCalls);
  for (std::size_t i = 0; i < kCalls; ++i) {
    xs[i] = i % 16 == 0 ? 0.0 : real(rng);  // some zeros among both signs
    ss[i] = start(rng);
    es[i] = ss[i] + length(rng);
  }
}

// `f` is either a function pointer (capsule or baseline library), which the
// asm barrier makes opaque on every pass so the compiler can neither inline
// nor hoist the call through it, or one of the direct callables above. The arrays are reached through
// locals: through the globals, every opaque call would force the loop to
// reload the vectors' data pointers, and that would be timed as call cost.
template <class Sign>
void run_sign(benchmark::State& state, Sign f) {
  const double* x = xs.data();
  double* y = out.data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f);
    for (std::size_t i = 0; i < kCalls; ++i) y[i] = f(x[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCalls));
}

template <class Sum>
void run_sum(benchmark::State& state, Sum f) {
  const double *s = ss.data(), *e = es.data();
  double* y = out.data();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f);
    for (std::size_t i = 0; i < kCalls; ++i) y[i] = f(s[i], e[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCalls));
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// All three callees must compute the same, bit for bit, or the timing
// compares different work.
bool same_results() {
  for (std::size_t i = 0; i < kCalls; ++i) {
    const double sign = direct_sign(xs[i]);
    if (!same_bits(api.sign(xs[i]), sign) || !same_bits(baseline.sign(xs[i]), sign)) {
      std::fprintf(stderr, "sign(%a) differs\n", xs[i]);
      return false;
    }
    const double sum = direct_consecutive_int_sum(ss[i], es[i]);
    if (!same_bits(api.consecutive_int_sum(ss[i], es[i]), sum) ||
        !same_bits(baseline.consecutive_int_sum(ss[i], es[i]), sum)) {
      std::fprintf(stderr, "consecutive_int_sum(%a, %a) differs\n", ss[i], es[i]);
      return false;
    }
  }
  return true;
}

// Prints as usual and keeps the CPU time of each benchmark (the median when
// there are repetitions) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Our own reporter does not see --benchmark_color: colour only on a terminal.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate) {
        if (r.aggregate_name == "median") median_[name] = r.GetAdjustedCPUTime();
      } else {
        last_[name] = r.GetAdjustedCPUTime();
      }
    }
  }

  // CPU time per pass of the named benchmark, or a negative value if it did not run.
  double time(const std::string& name) const {
    if (auto it = median_.find(name); it != median_.end()) return it->second;
    if (auto it = last_.find(name); it != last_.end()) return it->second;
    return -1.0;
  }

 private:
  std::map<std::string, double> median_, last_;
};

}  // namespace

int main(int argc, char** argv) {
  start_embedded_interpreter();
  if (velmor::numfuncs::import_api(&api) < 0) {
    PyErr_Print();
    return 1;
  }

  if (!load_baseline()) return 1;

  make_inputs();
  if (!same_results()) return 1;

  const char* functions[] = {"sign", "consecutive_int_sum"};
  benchmark::RegisterBenchmark("sign/capsule", [](benchmark::State& s) { run_sign(s, api.sign); });
  benchmark::RegisterBenchmark("sign/library", [](benchmark::State& s) { run_sign(s, baseline.sign); });
  benchmark::RegisterBenchmark("sign/direct", [](benchmark::State& s) { run_sign(s, call_direct_sign); });
  benchmark::RegisterBenchmark("consecutive_int_sum/capsule",
                               [](benchmark::State& s) { run_sum(s, api.consecutive_int_sum); });
  benchmark::RegisterBenchmark("consecutive_int_sum/library",
                               [](benchmark::State& s) { run_sum(s, baseline.consecutive_int_sum); });
  benchmark::RegisterBenchmark("consecutive_int_sum/direct",
                               [](benchmark::State& s) { run_sum(s, call_direct_sum); });

  // Unless the command line says otherwise: ten repetitions, interleaved at
  // random so that drift of the machine spreads over both sides of a ratio,
  // which then uses their medians.
  std::vector<char*> args(argv, argv + argc);
  std::string defaults[] = {"--benchmark_repetitions=10", "--benchmark_enable_random_interleaving=true"};
  for (std::string& d : defaults) {
    const std::string flag = d.substr(0, d.find('='));
    bool given = false;
    for (int i = 1; i < argc; ++i) given |= std::string(argv[i]).starts_with(flag);
    if (!given) args.push_back(d.data());
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // The headline first: the capsule against its baseline; then, for
  // reference, the capsule and the baseline against the direct call.
  const char* ratios[][2] = {{"capsule", "library"}, {"capsule", "direct"}, {"library", "direct"}};
  for (const char* f : functions) {
    for (const auto& [over, under] : ratios) {
      const double a = reporter.time(std::string(f) + "/" + over);
      const double b = reporter.time(std::string(f) + "/" + under);
      if (a > 0 && b > 0)
        std::printf("%s ratio: %.3f (%s / %s, CPU time per %zu calls)\n", f, a / b, over, under, kCalls);
    }
  }
  return 0;
}
