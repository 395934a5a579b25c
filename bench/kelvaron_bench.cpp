// Learning speed of Kelvaron, side by side in one run:
//   Learn          one learning step through NetEngine::Learn (the fast engine,
//                  checking the connection matrix on every call)
//   Prepared       one step through NetEngine::LearnPrepared, as a run takes it
//   LearnPlain     Learn without the vector units (machines without AVX2)
//   Reference      one step through the plain loops over the 50 x 50 matrices
//   LearnPass      Runs::LearnPass over the 20 patterns (one pass of a run)
//   Run            Runs::LearnPasses, a whole learning run of 50 passes over the
//                  20 patterns per iteration, without display (the run of
//                  kelvaron-cli learn)
//   LearningRun    Main::LearningRun on the test back end, the same run with
//                  its window and the numbers it writes
//   Fann           one fann_train step of the FANN library on the same layer
//                  sizes (when FANN was found at build time)
//   FannRun        FANN's per-pattern training of the same run: 50 passes of
//                  fann_train over the 20 patterns per iteration
//   PreparedCentred, RunCentred, FannCentred, FannRunCentred
//                  the same on a network that learns: first weights
//                  -0.50 .. 0.49 (on the first weights of the program the
//                  wide networks are saturated and never change)
// for the standard topology of each network size. Counters: steps/s
// (learning steps, one pattern each) and cups (connection updates per
// second: steps/s times the connections of the network; FANN's include its
// bias connections).
//
// Every network starts from the weights the program would give it and
// learns the same 20 patterns (inputs and targets between 0.00 and 1.00)
// in fixed order with the learning factor 0.50; the weights change as in a
// real learning run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchSetup.h"
#include "app/Runs.h"

#ifdef KELVARON_WITH_FANN
#include "FannPeer.h"
#endif

namespace {

using benchsetup::MakePatterns;
using benchsetup::Patterns;
using benchsetup::PatternSet;
using benchsetup::Rate;
using benchsetup::SetUpNetwork;
using benchsetup::Start;

constexpr int RunPasses = 50;

int Connections(int nIn, int nHid, int nOut) { return nIn * nHid + nHid * nOut; }

// The weights of the network as a benchmark found them, to tell whether it
// learned in the measured steps.
struct WeightsBefore {
  Fixed weights[MaxCells + 1][MaxCells + 1];
  WeightsBefore() { std::memcpy(weights, NetEngine::Weights, sizeof weights); }
  // Counter "learns": 1 when the weights changed since, else 0.
  void Report(benchmark::State& state) const {
    state.counters["learns"] = std::memcmp(weights, NetEngine::Weights, sizeof weights) != 0;
  }
};

void Report(benchmark::State& state, int64_t steps, int connections) {
  state.counters["steps/s"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["cups"] =
      benchmark::Counter(static_cast<double>(steps) * connections, benchmark::Counter::kIsRate);
  state.counters["connections"] = connections;
}

template <void (*Step)(const Fixed*, const Fixed*, Fixed, Fixed&)>
void StepBenchmark(benchmark::State& state, FastEngine::Units units, Start start = Start::Fresh) {
  const int nIn = static_cast<int>(state.range(0));
  const int nHid = static_cast<int>(state.range(1));
  const int nOut = static_cast<int>(state.range(2));
  const PatternSet set = SetUpNetwork(nIn, nHid, nOut, start);
  FastEngine::UseUnits(units);
  NetEngine::PrepareLearning();  // for the prepared steps; Learn checks by itself
  const WeightsBefore before;
  int p = 0;
  Fixed error = 0;
  for (auto _ : state) {
    Step(set.fixedInputs[p], set.fixedTargets[p], Rate, error);
    benchmark::DoNotOptimize(error);
    if (++p == Patterns) p = 0;
  }
  before.Report(state);
  FastEngine::Reset();
  Report(state, state.iterations(), Connections(nIn, nHid, nOut));
}

void Learn(benchmark::State& state) {
  StepBenchmark<NetEngine::Learn>(state, FastEngine::Units::Avx2);
}

void LearnPlain(benchmark::State& state) {
  StepBenchmark<NetEngine::Learn>(state, FastEngine::Units::Plain);
}

void Prepared(benchmark::State& state) {
  StepBenchmark<NetEngine::LearnPrepared>(state, FastEngine::Units::Avx2);
}

void PreparedCentred(benchmark::State& state) {
  StepBenchmark<NetEngine::LearnPrepared>(state, FastEngine::Units::Avx2, Start::Centred);
}

void Reference(benchmark::State& state) {
  StepBenchmark<NetEngine::ReferenceLearn>(state, FastEngine::Units::Avx2);
}

void LearnPass(benchmark::State& state) {
  const int nIn = static_cast<int>(state.range(0));
  const int nHid = static_cast<int>(state.range(1));
  const int nOut = static_cast<int>(state.range(2));
  SetUpNetwork(nIn, nHid, nOut);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Runs::LearnPass(1, Patterns, Rate));
  }
  Report(state, state.iterations() * Patterns, Connections(nIn, nHid, nOut));
}

void RunFrom(benchmark::State& state, Start start) {
  const int nIn = static_cast<int>(state.range(0));
  const int nHid = static_cast<int>(state.range(1));
  const int nOut = static_cast<int>(state.range(2));
  SetUpNetwork(nIn, nHid, nOut, start);
  const WeightsBefore before;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Runs::LearnPasses(1, Patterns, RunPasses, Rate, Runs::LearnHooks{}));
  }
  before.Report(state);
  Report(state, state.iterations() * RunPasses * Patterns, Connections(nIn, nHid, nOut));
}

// A whole run as kelvaron-cli learn makes it: the outputs of every step
// counted into the measures of its pass.
void RunMeasuredFrom(benchmark::State& state, Start start) {
  const int nIn = static_cast<int>(state.range(0));
  const int nHid = static_cast<int>(state.range(1));
  const int nOut = static_cast<int>(state.range(2));
  SetUpNetwork(nIn, nHid, nOut, start);
  const WeightsBefore before;
  Runs::LearnHooks hooks;
  int64_t squares = 0;
  hooks.context = &squares;
  hooks.passDeviations = [](void* context, uint16_t, const Runs::Deviations& d) {
    *static_cast<int64_t*>(context) += d.squares;
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(Runs::LearnPasses(1, Patterns, RunPasses, Rate, hooks));
  }
  benchmark::DoNotOptimize(squares);
  before.Report(state);
  Report(state, state.iterations() * RunPasses * Patterns, Connections(nIn, nHid, nOut));
}

void Run(benchmark::State& state) { RunFrom(state, Start::Fresh); }

void RunMeasured(benchmark::State& state) { RunMeasuredFrom(state, Start::Fresh); }

void RunMeasuredCentred(benchmark::State& state) { RunMeasuredFrom(state, Start::Centred); }

void RunCentred(benchmark::State& state) { RunFrom(state, Start::Centred); }

void LearningRun(benchmark::State& state) {
  const int nIn = static_cast<int>(state.range(0));
  const int nHid = static_cast<int>(state.range(1));
  const int nOut = static_cast<int>(state.range(2));
  SetUpNetwork(nIn, nHid, nOut);
  Main::LearnFrom = 1;
  Main::LearnTo = Patterns;
  Main::LearnRepetitions = RunPasses;
  Main::LearnFactor = Rate;
  for (auto _ : state) {
    TestConsole::Type(" ");  // the key that closes the window after the run
    Main::LearningRun();
  }
  Report(state, state.iterations() * RunPasses * Patterns, Connections(nIn, nHid, nOut));
}

#ifdef KELVARON_WITH_FANN
// FANN's network of the same layer sizes and its copy of the 20 patterns.
struct FannSetup {
  struct fann* ann = nullptr;
  std::vector<fann_type> in, out;
  int nIn = 0, nOut = 0;

  FannSetup(int inputs, int hidden, int outputs, Start start) : nIn(inputs), nOut(outputs) {
    const PatternSet set = MakePatterns(nIn, nOut);
    ann = start == Start::Centred ? fannpeer::Create(nIn, hidden, nOut, -0.5f, 0.49f)
                                  : fannpeer::Create(nIn, hidden, nOut, 0.0f, 0.99f);
    in.resize(static_cast<size_t>(Patterns) * nIn);
    out.resize(static_cast<size_t>(Patterns) * nOut);
    for (int p = 0; p < Patterns; ++p) {
      for (int k = 0; k < nIn; ++k) in[static_cast<size_t>(p) * nIn + k] = set.inputs[p][k];
      for (int k = 0; k < nOut; ++k) out[static_cast<size_t>(p) * nOut + k] = set.targets[p][k];
    }
  }
  ~FannSetup() { fann_destroy(ann); }
  void Train(int p) {
    fann_train(ann, in.data() + static_cast<size_t>(p) * nIn,
               out.data() + static_cast<size_t>(p) * nOut);
  }
  int Connections() const { return static_cast<int>(fann_get_total_connections(ann)); }
};

void FannFrom(benchmark::State& state, Start start) {
  FannSetup fann(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                 static_cast<int>(state.range(2)), start);
  int p = 0;
  for (auto _ : state) {
    fann.Train(p);
    if (++p == Patterns) p = 0;
  }
  Report(state, state.iterations(), fann.Connections());
}

void FannRunFrom(benchmark::State& state, Start start) {
  FannSetup fann(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                 static_cast<int>(state.range(2)), start);
  for (auto _ : state) {
    for (int pass = 0; pass < RunPasses; ++pass) {
      for (int p = 0; p < Patterns; ++p) fann.Train(p);
    }
  }
  Report(state, state.iterations() * RunPasses * Patterns, fann.Connections());
}

void Fann(benchmark::State& state) { FannFrom(state, Start::Fresh); }
void FannCentred(benchmark::State& state) { FannFrom(state, Start::Centred); }
void FannRun(benchmark::State& state) { FannRunFrom(state, Start::Fresh); }
void FannRunCentred(benchmark::State& state) { FannRunFrom(state, Start::Centred); }
#endif

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"in", "hid", "out"});
  b->Args({2, 2, 1});
  b->Args({3, 3, 3});
  b->Args({4, 2, 4});
  b->Args({8, 8, 8});
  b->Args({48, 1, 1});
  b->Args({10, 10, 10});
  b->Args({16, 17, 17});
  b->Args({25, 24, 1});
}

BENCHMARK(Learn)->Apply(Sizes);
BENCHMARK(Prepared)->Apply(Sizes);
BENCHMARK(LearnPlain)->Apply(Sizes);
BENCHMARK(Reference)->Apply(Sizes);
BENCHMARK(LearnPass)->Apply(Sizes);
BENCHMARK(Run)->Apply(Sizes);
BENCHMARK(RunMeasured)->Apply(Sizes);
BENCHMARK(LearningRun)->Apply(Sizes);
BENCHMARK(PreparedCentred)->Apply(Sizes);
BENCHMARK(RunCentred)->Apply(Sizes);
BENCHMARK(RunMeasuredCentred)->Apply(Sizes);
#ifdef KELVARON_WITH_FANN
BENCHMARK(Fann)->Apply(Sizes);
BENCHMARK(FannRun)->Apply(Sizes);
BENCHMARK(FannCentred)->Apply(Sizes);
BENCHMARK(FannRunCentred)->Apply(Sizes);
#endif

}  // namespace

BENCHMARK_MAIN();
