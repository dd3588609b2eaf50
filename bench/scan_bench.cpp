// How fast a dropped folder is searched: a wide tree of many small folders, a
// chain of folders deeper than MAX_PATH, and any tree named by QUIMBLY_SCAN_TREE.
// Reported as files per second, counting every file in the tree.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drop_intake.h"
#include "shell/fake_toolkit.h"

namespace {

namespace fs = std::filesystem;

// A tree in the temporary folder, removed with the object.
class BenchTree {
 public:
  explicit BenchTree(const std::string& name) : root_(fs::temp_directory_path() / ("quimbly-bench-" + name)) {
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~BenchTree() { fs::remove_all(root_); }
  BenchTree(const BenchTree&) = delete;
  BenchTree& operator=(const BenchTree&) = delete;

  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
};

void Touch(const fs::path& path) { std::ofstream{path}; }

// Half pages, half not, so both outcomes of the extension test are paid for.
void FillFolder(const fs::path& folder, int files) {
  for (int k = 0; k < files; ++k) {
    fs::path file = folder / std::to_string(k);
    file += k % 2 ? ".htm" : ".txt";
    Touch(file);
  }
}

std::int64_t CountFiles(const fs::path& root) {
  std::int64_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) files += !entry.is_directory();
  return files;
}

void ScanTree(benchmark::State& state, const fs::path& root) {
  const Text drop = root.u16string();
  const std::int64_t files = CountFiles(root);
  FakeToolkit toolkit;
  for (auto _ : state) {
    AddDroppedItems(toolkit, drop);
    benchmark::DoNotOptimize(toolkit.rows.data());
    toolkit.rows.clear();
  }
  state.counters["files"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ScanWideTree(benchmark::State& state) {
  const BenchTree tree("wide");
  for (int f = 0; f < state.range(0); ++f) {
    fs::path folder = tree.Root() / "f";
    folder += std::to_string(f);
    fs::create_directory(folder);
    FillFolder(folder, static_cast<int>(state.range(1)));
  }
  ScanTree(state, tree.Root());
}
BENCHMARK(BM_ScanWideTree)->Args({200, 100})->Unit(benchmark::kMillisecond);

void BM_ScanDeepChain(benchmark::State& state) {
  const BenchTree tree("deep");
  fs::path folder = tree.Root();
  for (int depth = 0; depth < state.range(0); ++depth) {
    FillFolder(folder, 2);
    folder /= "d";
    fs::create_directory(folder);
  }
  ScanTree(state, tree.Root());
}
BENCHMARK(BM_ScanDeepChain)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (const char* given = std::getenv("QUIMBLY_SCAN_TREE"); given != nullptr && *given != '\0') {
    benchmark::RegisterBenchmark("BM_ScanGivenTree", ScanTree, fs::path(given))->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
