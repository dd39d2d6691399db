// Loading a large DBC file and decoding frames against it, from the cache and not;
// loads at and over the bound, overtaken and closed while they run.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "dbc/dbc_database.h"
#include "decode/dbc_loader.h"
#include "decode/dbc_runtime.h"

namespace tarkvel {
namespace {

constexpr int MESSAGES = 1000;
constexpr int SIGNALS_PER_MESSAGE = 8;

// MESSAGES messages of 8 bytes, each with 8 signals (Intel and Motorola, scaled,
// one with named values), comments and attributes like a real vehicle file.
QByteArray large_dbc() {
  QByteArray t = "VERSION \"\"\n\nNS_ :\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\nBS_:\n\nBU_: ECU GW\n\n";
  for (int m = 0; m < MESSAGES; ++m) {
    const uint32_t raw = m % 2 ? 0x80000000u | (0x18FF0000u + static_cast<uint32_t>(m)) : 0x100u + m;
    t += "BO_ " + QByteArray::number(raw) + " Msg" + QByteArray::number(m) + ": 8 ECU\n";
    for (int s = 0; s < SIGNALS_PER_MESSAGE; ++s) {
      const QByteArray name = "Sig" + QByteArray::number(m) + "_" + QByteArray::number(s);
      const QByteArray layout =
          s % 2 ? QByteArray::number(s * 8 + 7) + "|8@0+" : QByteArray::number(s * 8) + "|8@1-";
      t += " SG_ " + name + " : " + layout + " (0.5,-20) [-84|107.5] \"unit\" GW\n";
    }
    t += "\n";
  }
  for (int m = 0; m < MESSAGES; ++m) {
    const uint32_t raw = m % 2 ? 0x80000000u | (0x18FF0000u + static_cast<uint32_t>(m)) : 0x100u + m;
    t += "CM_ BO_ " + QByteArray::number(raw) + " \"Message " + QByteArray::number(m) + "; generated\";\n";
    t += "VAL_ " + QByteArray::number(raw) + " Sig" + QByteArray::number(m) +
         "_1 0 \"Off\" 1 \"On\" 2 \"Error\" ;\n";
  }
  return t;
}

class DbcFile {
 public:
  DbcFile() {
    path = dir.filePath(QStringLiteral("large.dbc"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
      f.write(large_dbc());
    }
  }
  QTemporaryDir dir;
  QString path;
};

// Bytes that differ for every n, so no decode is served from the cache.
void set_counter(QByteArray& payload, uint64_t n) {
  for (int i = 0; i < 8; ++i) {
    payload[i] = static_cast<char>(n >> (8 * i));
  }
}

const DbcFile& file() {
  static const DbcFile f;
  return f;
}

void BM_LoadLargeDbc(benchmark::State& state) {
  DbcRuntime rt;
  for (auto _ : state) {
    const auto answer = rt.load_file(file().path);
    if (!answer.first) {
      state.SkipWithError(answer.second.toStdString().c_str());
      return;
    }
  }
  state.counters["signals"] = MESSAGES * SIGNALS_PER_MESSAGE;
}
BENCHMARK(BM_LoadLargeDbc)->Unit(benchmark::kMillisecond);

// The swap on the GUI thread once a file has been read aside: the new database
// in, the one before (the same file's) and the remembered texts out.
void BM_TakeReadDbc(benchmark::State& state) {
  DbcRuntime rt;
  rt.load_file(file().path);
  for (auto _ : state) {
    state.PauseTiming();
    DbcRuntime::Loaded loaded = DbcRuntime::read_file(file().path);
    state.ResumeTiming();
    rt.take(std::move(loaded));
  }
  state.counters["signals"] = MESSAGES * SIGNALS_PER_MESSAGE;
}
BENCHMARK(BM_TakeReadDbc)->Unit(benchmark::kMillisecond);

void BM_DecodeCached(benchmark::State& state) {
  DbcRuntime rt;
  rt.load_file(file().path);
  const QByteArray payload = QByteArray::fromHex("0102030405060708");
  for (auto _ : state) {
    benchmark::DoNotOptimize(rt.decode_frame(0x18FF0001, payload));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeCached);

// Every frame new: each decode misses the cache, and past its limit also evicts.
void BM_DecodeUncached(benchmark::State& state) {
  DbcRuntime rt;
  rt.load_file(file().path);
  QByteArray payload(8, 0);
  uint64_t n = 0;
  for (auto _ : state) {
    set_counter(payload, ++n);
    benchmark::DoNotOptimize(rt.decode_frame(n % 2 ? 0x18FF0001 : 0x100, payload));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeUncached);

// A J1939 frame from another source address, found through the PGN index.
void BM_DecodeUncachedByPgn(benchmark::State& state) {
  DbcRuntime rt;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("j1939.dbc"));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    state.SkipWithError("cannot write the DBC file");
    return;
  }
  f.write(large_dbc() + "BA_DEF_ \"ProtocolType\" STRING ;\nBA_ \"ProtocolType\" \"J1939\";\n");
  f.close();
  rt.load_file(path);
  QByteArray payload(8, 0);
  uint64_t n = 0;
  for (auto _ : state) {
    set_counter(payload, ++n);
    benchmark::DoNotOptimize(rt.decode_frame(0x18FF01AA, payload));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeUncachedByPgn);

// The INFO text of a row, as the traffic poll asks for it: `changing` bytes of
// the frame take a new value every time (none: a repeated frame; the last byte
// only: a counter outside the two shown signals; all eight).
void BM_Brief(benchmark::State& state) {
  const int changing = static_cast<int>(state.range(0));
  DbcRuntime rt;
  rt.load_file(file().path);
  QByteArray payload = QByteArray::fromHex("0102030405060708");
  uint64_t n = 0;
  for (auto _ : state) {
    ++n;
    for (int i = 8 - changing; i < 8; ++i) {
      payload[i] = static_cast<char>(n + static_cast<uint64_t>(i));
    }
    benchmark::DoNotOptimize(rt.brief(n % 2 ? 0x18FF0001 : 0x100, payload));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Brief)->ArgName("changing")->Arg(0)->Arg(1)->Arg(8);

// One message holding `n` one-bit signals, each with named values and a value
// type: every signal line checks the names before it, and every VAL_ and
// SIG_VALTYPE_ looks its signal up.
QByteArray wide_message_dbc(int n) {
  QByteArray t = "VERSION \"\"\n\nBS_:\n\nBU_: ECU\n\nBO_ 256 Wide: 8 ECU\n";
  for (int s = 0; s < n; ++s) {
    t += " SG_ S" + QByteArray::number(s) + " : " + QByteArray::number(s % 64) +
         "|1@1+ (1,0) [0|1] \"\" ECU\n";
  }
  for (int s = 0; s < n; ++s) {
    t += "VAL_ 256 S" + QByteArray::number(s) + " 0 \"Off\" 1 \"On\" ;\n";
    t += "SIG_VALTYPE_ 256 S" + QByteArray::number(s) + " : 0;\n";
  }
  return t;
}

// `n` messages, each a switch and one multiplexed signal with its own
// SG_MUL_VAL_ range: every message is finished against the entries of the file.
QByteArray multiplexed_messages_dbc(int n) {
  QByteArray t = "VERSION \"\"\n\nBS_:\n\nBU_: ECU\n\n";
  for (int m = 0; m < n; ++m) {
    const QByteArray raw = QByteArray::number(0x80000000u | static_cast<uint32_t>(0x100000 + m));
    t += "BO_ " + raw + " Mux" + QByteArray::number(m) + ": 8 ECU\n";
    t += " SG_ Switch M : 0|8@1+ (1,0) [0|255] \"\" ECU\n";
    t += " SG_ Value m1 : 8|16@1+ (0.1,0) [0|6553.5] \"V\" ECU\n\n";
  }
  for (int m = 0; m < n; ++m) {
    const QByteArray raw = QByteArray::number(0x80000000u | static_cast<uint32_t>(0x100000 + m));
    t += "SG_MUL_VAL_ " + raw + " Value Switch 1-3, 7-7;\n";
  }
  return t;
}

// Loading must grow linearly with the signals of one message and with the
// multiplexed messages of a file; the complexity fit shows it.
void load_shape(benchmark::State& state, QByteArray (*make)(int)) {
  const int n = static_cast<int>(state.range(0));
  const QByteArray text = make(n);
  for (auto _ : state) {
    const dbc::LoadResult loaded = dbc::Database::load_bytes(text);
    if (!loaded.database) {
      state.SkipWithError(loaded.error.toStdString().c_str());
      return;
    }
    benchmark::DoNotOptimize(loaded.database.get());
  }
  state.SetComplexityN(n);
}

void shape_sizes(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(2)->Range(7500, 60000)->Unit(benchmark::kMillisecond)->Complexity();
}
BENCHMARK_CAPTURE(load_shape, BM_LoadWideMessage, wide_message_dbc)->Apply(shape_sizes);
BENCHMARK_CAPTURE(load_shape, BM_LoadMultiplexedMessages, multiplexed_messages_dbc)->Apply(shape_sizes);

// ---- Loads near and over the bound

// The process's resident memory and its peak since the last reset, in bytes.
struct Resident {
  int64_t now = 0;
  int64_t peak = 0;
};

Resident resident() {
  Resident r;
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      const QList<QByteArray> parts = line.simplified().split(' ');
      if (parts.size() >= 2 && parts[0] == "VmRSS:") {
        r.now = parts[1].toLongLong() * 1024;
      } else if (parts.size() >= 2 && parts[0] == "VmHWM:") {
        r.peak = parts[1].toLongLong() * 1024;
      }
    }
  }
  return r;
}

// The peak so far becomes the memory held now.
void reset_peak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) {
    refs.write("5");
  }
}

double mib(int64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

double ms_since(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A file of messages like large_dbc's, as large as fits in `bytes`, written in
// pieces so the bench itself never holds it.
class BoundFile {
 public:
  explicit BoundFile(int64_t bytes) {
    path = dir.filePath(QStringLiteral("bound.dbc"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
      return;
    }
    size = f.write("VERSION \"\"\n\nBS_:\n\nBU_: ECU GW\n\n");
    for (int m = 0;; ++m) {
      const QByteArray raw = QByteArray::number(0x80000000u | static_cast<uint32_t>(0x100000 + m));
      QByteArray t = "BO_ " + raw + " Msg" + QByteArray::number(m) + ": 8 ECU\n";
      for (int s = 0; s < SIGNALS_PER_MESSAGE; ++s) {
        t += " SG_ Sig" + QByteArray::number(m) + "_" + QByteArray::number(s) + " : " +
             QByteArray::number(s * 8) + "|8@1- (0.5,-20) [-84|107.5] \"unit\" GW\n";
      }
      t += "CM_ BO_ " + raw + " \"Message " + QByteArray::number(m) + "\";\n\n";
      if (size + t.size() > bytes) {
        break;
      }
      size += f.write(t);
      messages = m + 1;
    }
  }
  QTemporaryDir dir;
  QString path;
  int64_t size = 0;
  int messages = 0;
};

const BoundFile& bound_file() {
  static const BoundFile f(DbcRuntime::DBC_MAX_BYTES);
  return f;
}

// A file just under the bound, read and parsed whole: the time and the memory
// the largest file the program takes costs.
void BM_LoadAtTheBound(benchmark::State& state) {
  const BoundFile& f = bound_file();
  for (auto _ : state) {
    const Resident before = resident();
    reset_peak();
    DbcRuntime::Loaded loaded = DbcRuntime::read_file(f.path);
    if (!loaded.ok) {
      state.SkipWithError(loaded.message.toStdString().c_str());
      return;
    }
    const Resident after = resident();
    state.counters["peak_MiB_over_before"] = mib(after.peak - before.now);
    state.counters["held_MiB"] = mib(after.now - before.now);
  }
  state.counters["file_MiB"] = mib(f.size);
  state.counters["messages"] = f.messages;
}
BENCHMARK(BM_LoadAtTheBound)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Moments into the load of the file at the bound (about 7 s):
// the read, the text, the parse early and late, and the messages finished.
void load_moments(benchmark::internal::Benchmark* b) {
  b->ArgName("at_ms");
  for (const int ms : {20, 150, 400, 800, 1500, 3000, 5000, 6500}) {
    b->Arg(ms);
  }
  b->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
}

// Waits for a loader's result.
class Ready {
 public:
  std::function<void()> notice() {
    return [this] {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = true;
      }
      changed_.notify_all();
    };
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
    ready_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
};

// The file at the bound chosen, then `at_ms` later a small one: when the
// superseded read or parse looked last (it stops there), when the small file's
// read begins (after what the stopped parse built is freed) and when the small
// file is ready to be taken.
void BM_SupersededLoadStops(benchmark::State& state) {
  const BoundFile& f = bound_file();
  const auto at = std::chrono::milliseconds(state.range(0));
  std::mutex mutex;
  std::chrono::steady_clock::time_point last_look;
  std::optional<std::chrono::steady_clock::time_point> small_begun;
  Ready ready;
  DbcLoader loader(ready.notice(), [&](const DbcLoader::Request& request, const std::function<bool()>&) {
    std::lock_guard<std::mutex> lock(mutex);
    if (request.path == f.path) {
      last_look = std::chrono::steady_clock::now();
    } else if (!small_begun) {
      small_begun = std::chrono::steady_clock::now();
    }
  });
  for (auto _ : state) {
    small_begun.reset();
    loader.start({f.path, true});
    std::this_thread::sleep_for(at);
    const auto chosen = std::chrono::steady_clock::now();
    loader.start({file().path, true});
    std::optional<DbcLoader::Done> done;
    // The large file may have been ready before the choice.
    while (!done || done->request.path != file().path) {
      ready.wait();
      done = loader.take();
    }
    const auto taken = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    state.counters["parse_stopped_ms"] = std::max(0.0, ms_since(chosen, last_look));
    state.counters["next_begun_ms"] = ms_since(chosen, small_begun.value_or(taken));
    state.counters["until_taken_ms"] = ms_since(chosen, taken);
  }
}
BENCHMARK(BM_SupersededLoadStops)->Apply(load_moments);

// The file at the bound chosen, and `at_ms` later the loader destroyed, as the
// window's close does: how long the destruction takes.
void BM_CloseWhileLoading(benchmark::State& state) {
  const BoundFile& f = bound_file();
  const auto at = std::chrono::milliseconds(state.range(0));
  for (auto _ : state) {
    auto loader = std::make_unique<DbcLoader>([] {});
    loader->start({f.path, true});
    std::this_thread::sleep_for(at);
    const auto closing = std::chrono::steady_clock::now();
    loader.reset();
    state.counters["close_ms"] = ms_since(closing, std::chrono::steady_clock::now());
  }
}
BENCHMARK(BM_CloseWhileLoading)->Apply(load_moments);

// A 402 MB file picked by mistake, then the right one: until the right one is
// ready, and the memory the mistake cost.
void BM_MistakeThenTheRightFile(benchmark::State& state) {
  QTemporaryDir dir;
  const QString huge = dir.filePath(QStringLiteral("huge.dbc"));
  {
    QFile f(huge);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(int64_t{402} * 1000 * 1000)) {
      state.SkipWithError("cannot make the large file");
      return;
    }
  }
  Ready ready;
  DbcLoader loader(ready.notice());
  for (auto _ : state) {
    const Resident before = resident();
    reset_peak();
    const auto chosen = std::chrono::steady_clock::now();
    loader.start({huge, true});
    loader.start({file().path, true});
    ready.wait();
    state.counters["until_taken_ms"] = ms_since(chosen, std::chrono::steady_clock::now());
    state.counters["peak_MiB_over_before"] = mib(resident().peak - before.now);
    loader.take();
  }
}
BENCHMARK(BM_MistakeThenTheRightFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace tarkvel

BENCHMARK_MAIN();
