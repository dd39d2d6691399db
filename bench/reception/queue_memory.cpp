// The heap an event takes while it waits in the reception queue.

#include "reception/support.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include "adapter/adapter_records.h"
#include "adapter/bounded_queue.h"
#include "adapter/rx_worker.h"

namespace tarkvel::bench::reception {
namespace {

// Heap per event waiting in the reception queue: `range(0)` received 8-byte
// frames put into a queue, the heap's growth divided by their number.
void BM_RxQueueEventMemory(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  double per_event = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const size_t before = heap_in_use();
    {
      BoundedQueue<RxEvent> queue(count);
      for (std::size_t n = 0; n < count; ++n) {
        RxEvent event;
        event.channel_key = 1;
        event.can_id = 0x7F0;
        event.payload = QByteArray(8, static_cast<char>(n));
        event.read_ms = static_cast<int64_t>(n);
        event.driver_ms = static_cast<int64_t>(n);
        queue.try_put(std::move(event));
      }
      per_event = static_cast<double>(heap_in_use() - before) / static_cast<double>(count);
      benchmark::DoNotOptimize(queue.size());
    }
  }
  state.counters["bytes_per_event"] = per_event;
  state.counters["sizeof_rx_event"] = sizeof(RxEvent);
  state.counters["full_queue_2x1M_MiB"] =
      per_event * static_cast<double>(rx_queue_capacity({1000000, 1000000}, 0)) / (1024.0 * 1024.0);
}

BENCHMARK(BM_RxQueueEventMemory)->Arg(175440)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarkvel::bench::reception
