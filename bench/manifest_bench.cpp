// The update manifest: reading bodies of many members within the size cap, as
// the update check reads them on its thread (a close waits for that thread).
#include <benchmark/benchmark.h>

#include <QByteArray>

#include "shell/update_manifest.h"

namespace tarkvel {
namespace {

// `count` distinct three-letter keys, each with the value 0: eight bytes a
// member, so 125,000 of them fit the 1 MiB cap.
QByteArray members(int64_t count) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr int64_t base = sizeof(letters) - 1;
  QByteArray text;
  text.reserve(static_cast<int>(count * 8));
  for (int64_t n = 0; n < count; ++n) {
    if (n > 0) {
      text += ',';
    }
    text += '"';
    text += letters[n / (base * base) % base];
    text += letters[n / base % base];
    text += letters[n % base];
    text += "\":0";
  }
  return text;
}

// Shape 0: the members beside the version at the top level, which the reader
// skips. Shape 1: the members inside the notes, which it keeps and shows.
QByteArray manifest(int64_t count, int64_t shape) {
  return shape == 0 ? "{" + members(count) + ",\"version\":\"1.37\"}"
                    : "{\"version\":\"1.37\",\"notes\":{" + members(count) + "}}";
}

void BM_ReadManyMemberManifest(benchmark::State& state, int64_t shape) {
  const QByteArray body = manifest(state.range(0), shape);
  if (body.size() > UPDATE_MANIFEST_MAX_BYTES) {
    state.SkipWithError("body beyond the cap");
    return;
  }
  for (auto _ : state) {
    const ManifestReading reading = read_update_manifest(body);
    if (reading.outcome != ManifestReading::Outcome::Version) {
      state.SkipWithError("manifest not read");
      return;
    }
    benchmark::DoNotOptimize(reading);
  }
  state.SetComplexityN(state.range(0));
  state.counters["bytes"] = static_cast<double>(body.size());
}
void member_counts(benchmark::internal::Benchmark* b) {
  for (const int64_t count : {15625, 31250, 62500, 125000}) {
    b->Arg(count);
  }
  b->Unit(benchmark::kMillisecond)->Complexity();
}
BENCHMARK_CAPTURE(BM_ReadManyMemberManifest, skipped, 0)->Apply(member_counts);
BENCHMARK_CAPTURE(BM_ReadManyMemberManifest, kept, 1)->Apply(member_counts);

}  // namespace
}  // namespace tarkvel

BENCHMARK_MAIN();
