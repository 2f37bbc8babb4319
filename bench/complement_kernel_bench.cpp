// The complement kernel against memcpy on one block: the kernel touches each
// byte once, in place, so it should keep up with a plain copy of the block.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "complement_stream.hpp"

namespace {

void Memcpy(benchmark::State& state) {
  std::vector<unsigned char> from(zel::kBlockSize, 1), to(zel::kBlockSize);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * zel::kBlockSize));
}

void ComplementBytes(benchmark::State& state) {
  std::vector<unsigned char> block(zel::kBlockSize, 1);
  for (auto _ : state) {
    zel::ComplementBytes(block);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * zel::kBlockSize));
}

BENCHMARK(Memcpy);
BENCHMARK(ComplementBytes);

}  // namespace

BENCHMARK_MAIN();
