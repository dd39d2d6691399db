/*
 * Drives one runtime object through loading a DBC file, decoding frames into shared results, and
 * building the short INFO texts, then checks the formatting and PGN helpers directly. A load
 * either replaces the database or leaves none, and it also empties the decode cache, so tests load
 * first and read answers afterwards. Cache behaviour is seen through pointer identity: the same
 * shared result means a remembered answer, while an equal result at another address means a fresh
 * decode. The INFO texts have their own bounded memo, which is checked against texts rebuilt from
 * full decodes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "dbc/dbc_database.h"
#include "decode/dbc_runtime.h"

namespace tarkvel {
namespace {

// The directory macro must expand to a string literal, because it is joined with "/dbc/" at
// compile time. Names go through Latin-1, so they should stay plain ASCII.
QString fixture(const char* name) {
  return QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/") + QLatin1String(name);
}

// Keeps the order of the decoded signals, so a comparison with this text also checks that order.
// The unit is already part of the value, as in "Speed=46.6 km/h".
QString signal_text(const DbcDecodeResult& r) {
  QStringList parts;
  for (const DbcSignalValue& s : r.decoded_signals) {
    parts << s.name + '=' + s.value;
  }
  return parts.join(QStringLiteral(", "));
}

TEST(DbcRuntime, LoadAnswersAndState) {
  DbcRuntime rt;
  EXPECT_FALSE(rt.has_database());
  EXPECT_EQ(rt.get_loaded_path(), QString());

  const QString path = fixture("signals.dbc");
  // The answer carries the path as well as the verdict, so the whole pair is compared; a change of
  // wording breaks this check.
  EXPECT_EQ(rt.load_file(path), std::make_pair(true, QStringLiteral("DBC загружен: ") + path));
  EXPECT_TRUE(rt.has_database());
  EXPECT_EQ(rt.get_loaded_path(), path);

  // Every failure drops the database loaded before.
  EXPECT_EQ(rt.load_file(QString()), std::make_pair(false, QStringLiteral("Путь к DBC не указан.")));
  EXPECT_FALSE(rt.has_database());
  EXPECT_EQ(rt.get_loaded_path(), QString());

  // Loads a good file again before the next failure; without it the runtime would already be empty
  // and the check for a dropped database would prove nothing.
  ASSERT_TRUE(rt.load_file(path).first);
  const QString missing = fixture("missing.dbc");
  EXPECT_EQ(rt.load_file(missing), std::make_pair(false, QStringLiteral("DBC файл не найден: ") + missing));
  EXPECT_FALSE(rt.has_database());

  ASSERT_TRUE(rt.load_file(path).first);
  // A folder exists, so it passes the "not found" answer and fails later, as a load error. Only
  // the prefix is compared, since the rest of the text is the loader's own detail.
  const auto folder = rt.load_file(QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc"));
  EXPECT_FALSE(folder.first);
  EXPECT_TRUE(folder.second.startsWith(QStringLiteral("Ошибка загрузки DBC: ")))
      << folder.second.toStdString();
  EXPECT_FALSE(rt.has_database());

  const auto binary = rt.load_file(fixture("binary.dbc"));
  EXPECT_FALSE(binary.first);
  EXPECT_TRUE(binary.second.startsWith(QStringLiteral("Ошибка загрузки DBC: ")))
      << binary.second.toStdString();

  ASSERT_TRUE(rt.load_file(path).first);
  // Clearing must reset the path together with the database, or the two getters would disagree.
  rt.clear();
  EXPECT_FALSE(rt.has_database());
  EXPECT_EQ(rt.get_loaded_path(), QString());
}

// A file over the bound is refused with a text naming the bound, and the
// database loaded before is dropped, as every failed load drops it; the bound
// is 128 MiB, as a trace's.
TEST(DbcRuntime, RefusesAFileOverItsBound) {
  EXPECT_EQ(DbcRuntime::DBC_MAX_BYTES, 128 * 1024 * 1024);
  const QString path = fixture("signals.dbc");
  const int64_t size = QFileInfo(path).size();
  QTemporaryDir dir;
  const QString huge = dir.filePath(QStringLiteral("huge.dbc"));
  {
    // The inner scope closes the file before the cases below read it.
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(DbcRuntime::DBC_MAX_BYTES + 1));  // sparse: no disk
  }
  const QString refusal = QStringLiteral("Ошибка загрузки DBC: файл больше предела в %1 байт");
  struct Case {
    const char* name;
    QString path;
    int64_t max_bytes;
    bool ok;
    QString message;
  };
  // The bound is inclusive: a file of exactly size bytes loads with max_bytes = size and is
  // refused with size - 1. The third case uses the real constant, 128 * 1024 * 1024 = 134217728,
  // against a file one byte longer.
  const Case cases[] = {
      {"at the bound", path, size, true, QStringLiteral("DBC загружен: ") + path},
      {"a byte over", path, size - 1, false, refusal.arg(size - 1)},
      {"a byte over 128 MiB", huge, DbcRuntime::DBC_MAX_BYTES, false, refusal.arg(134217728)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbcRuntime rt;
    // Each case starts with a loaded database, so has_database() being false afterwards shows that
    // take() dropped it.
    ASSERT_TRUE(rt.load_file(path).first);
    // Reading needs no runtime object; its outcome is a value that take() then installs. This
    // split lets the read happen apart from the runtime that will own the database.
    DbcRuntime::Loaded loaded = DbcRuntime::read_file(c.path, c.max_bytes);
    EXPECT_EQ(loaded.too_large, !c.ok);
    EXPECT_EQ(rt.take(std::move(loaded)), std::make_pair(c.ok, c.message));
    EXPECT_EQ(rt.has_database(), c.ok);
  }
  // load_file, as the window loads at start-up, has the same bound.
  DbcRuntime rt;
  EXPECT_EQ(rt.load_file(huge), std::make_pair(false, refusal.arg(134217728)));
}

TEST(DbcRuntime, MakesRelativePathsAbsolute) {
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QStringLiteral(TARKVEL_FIXTURES_DIR)));
  DbcRuntime rt;
  const auto answer = rt.load_file(QStringLiteral("./dbc/../dbc/signals.dbc"));
  // The current directory belongs to the whole process, so it is put back before the checks. The
  // load itself has to run while it is changed, because the relative path is resolved against it.
  QDir::setCurrent(before);
  EXPECT_EQ(answer, std::make_pair(true, QStringLiteral("DBC загружен: ") + fixture("signals.dbc")));
  EXPECT_EQ(rt.get_loaded_path(), fixture("signals.dbc"));
}

TEST(DbcRuntime, DecodesFramesIntoResults) {
  DbcRuntime rt;
  EXPECT_EQ(rt.decode_frame(0x100, QByteArray(8, 0)),
            DbcDecodePair(nullptr, QStringLiteral("DBC не загружен.")));
  // The "not loaded" answer must not enter the cache, unlike a miss in a loaded database, which
  // does.
  EXPECT_EQ(rt.decode_cache_size(), 0u);

  ASSERT_TRUE(rt.load_file(fixture("signals.dbc")).first);
  const DbcDecodePair full = rt.decode_frame(0x100, QByteArray::fromHex("123456FFFFBC3EF0"));
  ASSERT_TRUE(full.first);
  EXPECT_FALSE(full.second);
  // The two eights are the expected and the actual length. Signed and Gear come out as texts in
  // place of numbers and carry no unit.
  EXPECT_EQ(*full.first, (DbcDecodeResult{QStringLiteral("IntelMsg"),
                                          0x100,
                                          8,
                                          8,
                                          false,
                                          {{QStringLiteral("Crossing"), QStringLiteral("833")},
                                           {QStringLiteral("Scaled"), QStringLiteral("16331.5 rpm")},
                                           {QStringLiteral("Signed"), QStringLiteral("Invalid")},
                                           {QStringLiteral("SignedScaled"), QStringLiteral("-548 km/h")},
                                           {QStringLiteral("Gear"), QStringLiteral("D")}}}));

  const DbcDecodePair moto = rt.decode_frame(0x200, QByteArray::fromHex("123456789ABCDEF0"));
  ASSERT_TRUE(moto.first);
  EXPECT_EQ(signal_text(*moto.first),
            QStringLiteral("Speed=46.6 km/h, Counter=1656, Temp=-142 degC, Wide=773615"));

  // Two bytes of an eight-byte message: signals that do not fit in the received bytes are left
  // out, and the frame is still an answer, not an error. Both lengths are kept so that a caller
  // can see the frame was short.
  const DbcDecodePair shortened = rt.decode_frame(0x100, QByteArray::fromHex("1234"));
  ASSERT_TRUE(shortened.first);
  EXPECT_EQ(shortened.first->expected_dlc, 8);
  EXPECT_EQ(shortened.first->actual_dlc, 2);
  EXPECT_EQ(signal_text(*shortened.first), QStringLiteral("Crossing=833"));

  // A known identifier without payload gives a result with an empty signal list; a null result is
  // kept for identifiers that cannot be resolved.
  const DbcDecodePair empty = rt.decode_frame(0x400);
  ASSERT_TRUE(empty.first);
  EXPECT_EQ(empty.first->actual_dlc, 0);
  EXPECT_TRUE(empty.first->decoded_signals.empty());

  // Bytes 3 and 4 are 10 27, little-endian 0x2710 = 10000; at 0.125 rpm a step that is 1250 rpm.
  const DbcDecodePair extended = rt.decode_frame(0x0CF004FE, QByteArray::fromHex("0000001027000000"));
  ASSERT_TRUE(extended.first);
  EXPECT_TRUE(extended.first->is_extended_frame);
  EXPECT_EQ(extended.first->frame_id, 0x0CF004FEu);
  EXPECT_EQ(signal_text(*extended.first), QStringLiteral("EngineSpeed=1250 rpm"));
}

TEST(DbcRuntime, CachesAnswersPerIdentifierAndBytes) {
  DbcRuntime rt;
  ASSERT_TRUE(rt.load_file(fixture("signals.dbc")).first);
  // Integers are cut to their low byte: 0x1FF and -1 both become 0xFF. The payload therefore
  // equals FFFF below and both calls must share one cache entry.
  const DbcDecodePair a = rt.decode_frame(0x100, std::vector<int64_t>{0x1FF, -1});
  const DbcDecodePair b = rt.decode_frame(0x100, QByteArray::fromHex("FFFF"));
  EXPECT_EQ(a.first.get(), b.first.get());
  EXPECT_EQ(rt.decode_cache_size(), 1u);

  // Misses are cached too.
  const DbcDecodePair miss = rt.decode_frame(0x7FF, QByteArray());
  EXPECT_EQ(miss.second, QStringLiteral("ID 0x7FF отсутствует в DBC."));
  EXPECT_EQ(rt.decode_cache_size(), 2u);

  ASSERT_TRUE(rt.load_file(fixture("signals.dbc")).first);
  EXPECT_EQ(rt.decode_cache_size(), 0u);
  const DbcDecodePair again = rt.decode_frame(0x100, QByteArray::fromHex("FFFF"));
  // The pointer comparison is sound because a still owns the old result, so a new one cannot be
  // placed at the same address.
  EXPECT_NE(again.first.get(), a.first.get());
  EXPECT_EQ(*again.first, *a.first);
}

TEST(DbcRuntime, CacheStaysBoundedAndKeepsRecentAnswers) {
  DbcRuntime rt;
  ASSERT_TRUE(rt.load_file(fixture("signals.dbc")).first);
  // Pads to eight hex digits, giving four bytes that differ for each n: payload(1) is 00 00 00 01.
  // Without the padding, the byte count would vary with n.
  auto payload = [](uint32_t n) {
    return QByteArray::fromHex(QByteArray::number(n, 16).rightJustified(8, '0'));
  };
  const DbcDecodePair first = rt.decode_frame(0x100, payload(0));
  const DbcDecodePair kept = rt.decode_frame(0x100, payload(1));
  // Payloads 0 and 1 are already cached, so counting from 2 up to the limit fills the cache
  // exactly and evicts nothing yet.
  for (uint32_t n = 2; n < DbcRuntime::DECODE_CACHE_LIMIT; ++n) {
    rt.decode_frame(0x100, payload(n));
  }
  EXPECT_EQ(rt.decode_frame(0x100, payload(1)).first.get(), kept.first.get());  // now the most recent
  rt.decode_frame(0x100, payload(0xFFFFFF));  // one beyond the limit: the oldest, payload 0, goes
  EXPECT_EQ(rt.decode_cache_size(), DbcRuntime::DECODE_CACHE_LIMIT);
  EXPECT_EQ(rt.decode_frame(0x100, payload(1)).first.get(), kept.first.get());
  // Payload 0 was evicted, so this decodes anew and takes a slot again. Payload 2 is now the
  // oldest entry and goes, while payload 1 survives through its recent reads.
  const DbcDecodePair redone = rt.decode_frame(0x100, payload(0));
  EXPECT_NE(redone.first.get(), first.first.get());
  EXPECT_EQ(*redone.first, *first.first);  // the answer does not change
  EXPECT_EQ(rt.decode_cache_size(), DbcRuntime::DECODE_CACHE_LIMIT);
  // That insert pushed out the least recently used entry, not the recently read one.
  EXPECT_EQ(rt.decode_frame(0x100, payload(1)).first.get(), kept.first.get());
}

// The INFO text built from the whole decode of the frame, as every row once was.
QString brief_from_decode(DbcRuntime& rt, uint32_t can_id, const QByteArray& payload) {
  // An unresolved frame gives an empty text, and brief() must match that as well.
  const std::shared_ptr<const DbcDecodeResult> result = rt.decode_frame(can_id, payload).first;
  if (!result) {
    return QString();
  }
  const std::vector<DbcSignalValue>& values = result->decoded_signals;
  // At most two signals are shown; the last argument tells _brief_text whether more were left out.
  // With three decoded values, count is 2 and the flag is true.
  std::pair<QString, QString> shown[2];
  const size_t count = std::min<size_t>(2, values.size());
  for (size_t k = 0; k < count; ++k) {
    shown[k] = {values[k].name, values[k].value};
  }
  return DbcRuntime::_brief_text(result->message_name, shown, count, values.size() > 2);
}

// Identifiers worth sending for a file: each message's own, the same 29-bit one
// from another source address and with another priority (found by PGN, or not),
// and two the file does not have.
std::vector<uint32_t> identifiers_of(const QString& path) {
  const dbc::LoadResult loaded = dbc::Database::load_file(path);
  std::vector<uint32_t> ids = {0x7FF, 0x1ABCDE};
  for (const dbc::Message& m : loaded.database->messages()) {
    ids.push_back(m.frame_id());
    // Above 0x7FF the identifier has 29 bits, so it has a source address and a priority to vary.
    // For 0x18FEF100, flipping 0x55 gives source address 0x55 (0x18FEF155), and flipping bit 26
    // turns priority 6 into 7 (0x1CFEF100).
    if (m.frame_id() > 0x7FF) {
      ids.push_back(m.frame_id() ^ 0x55);
      ids.push_back(m.frame_id() ^ (1u << 26));
    }
  }
  return ids;
}

TEST(DbcRuntime, RememberedBriefsAreTheTextsOfTheWholeDecode) {
  // Mixed steps per identifier: the same bytes again, an alive counter in byte 0
  // (also a multiplexer switch), only the last byte, all bytes new, a short frame.
  DbcRuntime reused;  // one runtime for every file, so a text kept across a load shows
  for (const char* name :
       {"signals.dbc", "long_names.dbc", "j1939_protocol.dbc", "j1939.dbc", "cp1251.dbc"}) {
    SCOPED_TRACE(name);
    const QString path = fixture(name);
    ASSERT_TRUE(reused.load_file(path).first);
    DbcRuntime whole;  // decodes every frame in full (its own cache gives the same answers)
    ASSERT_TRUE(whole.load_file(path).first);
    const std::vector<uint32_t> ids = identifiers_of(path);
    // A fixed seed makes a failing step repeat on the next run.
    std::mt19937 random(7);
    // Each identifier keeps its own last payload between steps, because the cases below change
    // parts of it; a memo that reuses earlier work is only exercised by such small changes.
    std::vector<QByteArray> last(ids.size(), QByteArray(8, '\0'));
    int compared = 0;
    for (int step = 0; step < 300; ++step) {
      for (size_t i = 0; i < ids.size(); ++i) {
        QByteArray& bytes = last[i];
        // Adding i puts neighbouring identifiers at different kinds of change within one step. Two
        // unchanged cases in a row also repeat the short frame that case 5 left behind.
        switch ((step + static_cast<int>(i)) % 6) {
          case 0:
          case 1:
            break;
          case 2:
            bytes.resize(8);
            // Counts in the low four bits and wraps, leaving the high four alone: 0x3E becomes
            // 0x3F, then 0x30.
            bytes[0] = static_cast<char>((bytes[0] & 0xF0) | ((bytes[0] + 1) & 0x0F));
            break;
          case 3:
            bytes.resize(8);
            bytes[7] = static_cast<char>(random());
            break;
          case 4:
            bytes.resize(8);
            for (char& b : bytes) {
              b = static_cast<char>(random());
            }
            break;
          default:
            // Lengths run from 0 to 8, so an empty payload occurs too.
            bytes.resize(static_cast<int>(random() % 9));
        }
        const QString expected = brief_from_decode(whole, ids[i], bytes);
        ASSERT_EQ(reused.brief(ids[i], bytes), expected)
            << "id 0x" << std::hex << ids[i] << " bytes " << bytes.toHex(' ').toStdString();
        // Counts only non-empty texts; otherwise a run in which no identifier resolved would pass
        // by comparing empty strings.
        compared += expected.isEmpty() ? 0 : 1;
      }
    }
    EXPECT_GT(compared, 0);
  }
  // A text remembered before the clear must not be given once the database is gone.
  reused.clear();
  EXPECT_EQ(reused.brief(0x100, QByteArray(8, '\0')), QString());
}

TEST(DbcRuntime, BriefMemoStaysBoundedOverAScanOfIdentifiers) {
  DbcRuntime rt;
  ASSERT_TRUE(rt.load_file(fixture("j1939_protocol.dbc")).first);
  // Bytes 4 and 5 are 34 12, little-endian 0x1234 = 4660; at 0.05 V a step that is 233 V.
  const QByteArray bytes = QByteArray::fromHex("0000000034120000");
  const QString vep1 = QStringLiteral("VEP1: BatteryPotential=233 V");
  // Every source address and priority of VEP1's PGN, then other PGNs, past the bound.
  uint32_t id = 0x00FEF700;
  for (size_t n = 0; n < DbcRuntime::DECODE_CACHE_LIMIT + 100; ++n, ++id) {
    const QString text = rt.brief(id, bytes);
    // Drops the source address and keeps 18 bits, PGN with data page and reserved bit. The first
    // 256 identifiers, 0x00FEF700 to 0x00FEF7FF, match; at 0x00FEF800 the value becomes 0xFEF8 and
    // the text must be empty.
    if (((id >> 8) & 0x3FFFF) == 0xFEF7) {
      ASSERT_EQ(text, vep1) << std::hex << id;
    } else {
      ASSERT_EQ(text, QString()) << std::hex << id;
    }
    ASSERT_LE(rt.brief_memo_size(), DbcRuntime::DECODE_CACHE_LIMIT);
  }
  // Evicted or unseen identifiers are worked out anew, so filling the memo must not change an
  // answer.
  EXPECT_EQ(rt.brief(0x18FEF7AA, bytes), vep1);
}

TEST(DbcRuntime, FindsJ1939MessagesByPgn) {
  DbcRuntime rt;
  ASSERT_TRUE(rt.load_file(fixture("j1939.dbc")).first);
  struct Case {
    uint32_t id;
    const char* message;  // or the error text
  };
  // An exact identifier wins, then a single candidate with the same PGN. Two candidates are
  // reported as ambiguous instead of one being picked. The PGN appears in a miss only above 0x7FF,
  // so 0x7FF and 0x800 give different texts.
  const Case cases[] = {
      // One candidate, defined under another priority and source address.
      {0x18FEF700, "VEP1"},
      {0x0CFEF7FE, "VEP1"},
      {0x18FEF100, "CCVS_A"},  // exact match first
      {0x18FEF1AA, "PGN 0xFEF1: нет точного совпадения в DBC (2 кандидата)."},
      {0x18FEE000, "ID 0x18FEE000 / PGN 0xFEE0 отсутствует в DBC."},
      // Messages that are not J1939 are not found by PGN.
      {0x18FF0300, "ID 0x18FF0300 / PGN 0xFF03 отсутствует в DBC."},
      {0x123, "Short11"},
      {0x124, "ID 0x124 отсутствует в DBC."},
      {0x7FF, "ID 0x7FF отсутствует в DBC."},
      {0x800, "ID 0x800 / PGN 0x0 отсутствует в DBC."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const DbcDecodePair answer = rt.decode_frame(c.id, QByteArray(8, 0));
    if (answer.first) {
      EXPECT_EQ(answer.first->message_name, QString::fromUtf8(c.message));
    } else {
      EXPECT_EQ(answer.second, QString::fromUtf8(c.message));
    }
  }
  const DbcDecodePair found = rt.decode_frame(0x18FEF700, QByteArray::fromHex("000000001801FFFF"));
  ASSERT_TRUE(found.first);
  // The result names the identifier defined in the database, not the one received, so callers that
  // need the received one must keep it. The voltage is 0x0118 = 280 steps of 0.05 V.
  EXPECT_EQ(found.first->frame_id, 0x0CFEF7FEu);
  EXPECT_EQ(signal_text(*found.first), QStringLiteral("BatteryPotential=14 V"));

  // Without J1939 messages every miss names the identifier alone.
  ASSERT_TRUE(rt.load_file(fixture("signals.dbc")).first);
  EXPECT_EQ(rt.decode_frame(0x18FEF700).second, QStringLiteral("ID 0x18FEF700 отсутствует в DBC."));

  ASSERT_TRUE(rt.load_file(fixture("j1939_protocol.dbc")).first);
  EXPECT_EQ(rt.decode_frame(0x18FEF700).first->message_name, QStringLiteral("VEP1"));
}

TEST(DbcRuntime, ExtractsPgns) {
  // In 0x18EAFFF9 the PF byte 0xEA is below 0xF0, so the next byte is a destination and is zeroed:
  // 0xEA00. Bit 24, the data page, is kept (0x1FEF7), while bit 25, the reserved bit, is dropped.
  // Values outside 0x800 to 0x1FFFFFFF have no PGN.
  const std::pair<int64_t, std::optional<uint32_t>> cases[] = {
      {0x18EAFFF9, 0xEA00}, {0x18FEF700, 0xFEF7},  {0x19FEF700, 0x1FEF7}, {0x1AFEF700, 0xFEF7},
      {0x800, 0},           {0x7FF, std::nullopt}, {-1, std::nullopt},    {0x20000000, std::nullopt},
  };
  for (const auto& [id, pgn] : cases) {
    EXPECT_EQ(DbcRuntime::_extract_j1939_pgn(id), pgn) << id;
  }
  EXPECT_EQ(DbcRuntime::_extract_j1939_pgn(std::nullopt), std::nullopt);
}

TEST(DbcRuntime, RanksJ1939CandidatesByPriorityThenReservedBit) {
  // DBC files mark 29-bit identifiers with bit 31, so 2566844672 is 0x98FEF100 and stands for
  // 0x18FEF100.
  const auto db = dbc::Database::load_bytes(
                      "BO_ 2566844672 P6: 8 X\n"    // 0x18FEF100: priority 6, reserved 0
                      "BO_ 2600399104 P6R: 8 X\n"   // 0x1AFEF100: priority 6, reserved 1
                      "BO_ 2365518080 P3: 8 X\n"    // 0x0CFEF100: priority 3
                      "BO_ 2399072512 P3R: 8 X\n")  // 0x0EFEF100: priority 3, reserved 1
                      .database;
  ASSERT_TRUE(db);
  // These pointers lead into the database, so db has to stay alive while they are used.
  std::vector<const dbc::Message*> all;
  for (const dbc::Message& m : db->messages()) {
    all.push_back(&m);
  }
  // Priority outweighs the reserved bit: 0x0E holds priority 3 with the reserved bit set, which
  // singles out P3R although P6R shares that bit.
  EXPECT_EQ(DbcRuntime::_select_j1939_candidate(all, 0x0EFEF1AA)->name(), QStringLiteral("P3R"));
  EXPECT_EQ(DbcRuntime::_select_j1939_candidate(all, 0x0CFEF1AA)->name(), QStringLiteral("P3"));
  EXPECT_EQ(DbcRuntime::_select_j1939_candidate(all, 0x1AFEF1AA)->name(), QStringLiteral("P6R"));
  // No priority matches: the reserved bit decides, the first of equals stays.
  EXPECT_EQ(DbcRuntime::_select_j1939_candidate(all, 0x02FEF1AA)->name(), QStringLiteral("P6R"));
  EXPECT_EQ(DbcRuntime::_select_j1939_candidate(all, 0x00FEF1AA)->name(), QStringLiteral("P6"));
}

TEST(DbcRuntime, FormatsSignalValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::optional<QString> none;
  struct Case {
    dbc::Value value;
    std::optional<QString> unit;
    const char* text;
  };
  // Fractions are rounded to six decimals and lose trailing zeros, so 3.0000001 gives 3 and -1e-9
  // gives 0 without a minus. The largest uint64_t must not pass through a double, which would
  // round it up to ...616. An empty unit or a lone dash counts as no unit.
  const Case cases[] = {
      {12.0, QStringLiteral("km/h"), "12 km/h"},
      {-0.0, none, "0"},
      {12.5, none, "12.5"},
      {0.1234567, none, "0.123457"},
      {3.0000001, none, "3"},
      {-1e-9, none, "0"},
      {-2.5, QStringLiteral("V"), "-2.5 V"},
      {1e30, none, "1000000000000000019884624838656"},
      {-9223372036854775808.0, none, "-9223372036854775808"},
      {inf, QStringLiteral("V"), "inf V"},
      {-inf, none, "-inf"},
      {std::nan(""), none, "nan"},
      {int64_t{-548}, QStringLiteral("km/h"), "-548 km/h"},
      {std::numeric_limits<uint64_t>::max(), none, "18446744073709551615"},
      {QStringLiteral("Вкл"), QStringLiteral("—"), "Вкл"},
      {int64_t{7}, QStringLiteral("-"), "7"},
      {int64_t{7}, QString(), "7"},
      {int64_t{7}, QStringLiteral("°C"), "7 °C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DbcRuntime::_format_signal_value(c.value, c.unit), QString::fromUtf8(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace tarkvel
