// Loading a large DBC file and decoding frames against it, from the cache and not.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "dbc/dbc_database.h"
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

}  // namespace
}  // namespace tarkvel

BENCHMARK_MAIN();
