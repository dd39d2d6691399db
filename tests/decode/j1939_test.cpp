/*
 * Checks the J1939 helpers: splitting a 29-bit identifier into its fields, deriving the PGN,
 * loading the PGN name map from JSON and formatting two payload kinds. The map tests share a
 * fixture that writes given bytes into a temporary file, which the loader then reads by path.
 * Unusable input gives an empty optional, map or string.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "decode/j1939.h"

namespace tarkvel {
namespace {

TEST(J1939, ParsesIdentifierFields) {
  struct Case {
    uint32_t id;
    int priority, reserved, data_page, pf, ps, sa;
    uint32_t pgn;
    const char* format;
    std::optional<int> da, ge;
  };
  // PF decides the format: below 0xF0 (PDU1) PS is a destination address and the PGN ends in 00,
  // otherwise (PDU2) PS is a group extension and part of the PGN. So 0x18EAFFF9 has da 0xFF and
  // PGN 0xEA00. The reserved bit is reported but kept out of the PGN, which is why 0x1FFFFFFF
  // gives 0x1FFFF.
  const Case cases[] = {
      {0x18FEF100, 6, 0, 0, 0xFE, 0xF1, 0x00, 0xFEF1, "PDU2", std::nullopt, 0xF1},
      {0x18EAFFF9, 6, 0, 0, 0xEA, 0xFF, 0xF9, 0xEA00, "PDU1", 0xFF, std::nullopt},
      {0x0CF00400, 3, 0, 0, 0xF0, 0x04, 0x00, 0xF004, "PDU2", std::nullopt, 0x04},
      {0x19FEF100, 6, 0, 1, 0xFE, 0xF1, 0x00, 0x1FEF1, "PDU2", std::nullopt, 0xF1},
      {0x1AFEF100, 6, 1, 0, 0xFE, 0xF1, 0x00, 0xFEF1, "PDU2", std::nullopt, 0xF1},
      {0x800, 0, 0, 0, 0, 0x08, 0x00, 0, "PDU1", 0x08, std::nullopt},
      {0x1FFFFFFF, 7, 1, 1, 0xFF, 0xFF, 0xFF, 0x1FFFF, "PDU2", std::nullopt, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto info = parse_j1939_can_id(c.id);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (J1939CanIdInfo{c.id, c.priority, c.reserved, c.data_page, c.pf, c.ps, c.sa, c.pgn,
                                     QLatin1String(c.format), c.da, c.ge}));
  }
  EXPECT_FALSE(parse_j1939_can_id(0x7FF));
  EXPECT_FALSE(parse_j1939_can_id(0x20000000));
  EXPECT_FALSE(parse_j1939_can_id(std::nullopt));
}

TEST(J1939, GivesThePgnOfEveryIdentifier) {
  // Unlike parse_j1939_can_id, this answers for 11-bit identifiers too; PF is 0 here, so the PGN
  // is 0.
  EXPECT_EQ(_j1939_pgn(0x7E0), 0u);
  EXPECT_EQ(_j1939_pgn(0x18EA00F9), 0xEA00u);
  EXPECT_EQ(_j1939_pgn(0x19FEF700), 0x1FEF7u);
  // Above 29 bits only PF and PS count.
  EXPECT_EQ(_j1939_pgn(0x98EA00F9), 0xEA00u);
  // Bit 24 is set here as in 0x19FEF700 above, yet it is ignored because the value exceeds 29
  // bits.
  EXPECT_EQ(_j1939_pgn(0x99FEF700), 0xFEF7u);
}

// Googletest builds a new object for each test, so each test gets its own directory, removed with
// the object.
class PgnMapFile : public ::testing::Test {
 protected:
  QString write(const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("j1939_pgn_map.json"));
    QFile f(path);
    // Truncating matters because repeated calls in one test reuse the same path; leftovers of a
    // longer file would spoil the next one. The file is closed on return, before the loader opens
    // it.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
  }
  QTemporaryDir dir;
};

TEST_F(PgnMapFile, ReadsNamesAndSkipsUnusableMembers) {
  const PgnNameMap map = load_j1939_pgn_map(write(R"({
    "65226": "DM1",
    "0xFEF1": {"name": " CCVS ", "note": "ignored"},
    "bad": "x",
    "61444": "",
    "0xFEF7": {"other": 1},
    "0b1_0000": 42,
    " 0o20 ": "replaces 16",
    "0xFE_CA": "DM1 again"
  })"));
  // Keys may be decimal, hex, octal or binary, with underscores and outer spaces. 65226 and
  // 0xFE_CA are both 0xFECA: the later name replaces the earlier one but keeps its place. 0b1_0000
  // and 0o20 are both 16. Entries stay in file order, not sorted.
  const std::vector<std::pair<int64_t, QString>> expected = {{0xFECA, QStringLiteral("DM1 again")},
                                                             {0xFEF1, QStringLiteral("CCVS")},
                                                             {16, QStringLiteral("replaces 16")}};
  EXPECT_EQ(map.entries(), expected);
  EXPECT_EQ(map.find(0xFEF1), QStringLiteral("CCVS"));
  EXPECT_FALSE(map.find(61444));
}

TEST_F(PgnMapFile, ReadsUnusableFilesAsEmptyMaps) {
  // Covers a non-object root, cut-off JSON, a byte order mark, invalid UTF-8 and an empty file.
  const QByteArray bad_files[] = {
      "[1, 2]",
      "{\"65226\": \"DM1\"",
      "\xEF\xBB\xBF{\"65226\": \"DM1\"}",
      "{\"65226\": \"D\xFF\"}",
      "",
      "\"just text\"",
      // Well-formed but so deep that writing the value out would overflow the stack.
      "{\"65226\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
  };
  for (const QByteArray& bytes : bad_files) {
    SCOPED_TRACE(bytes.toStdString());
    EXPECT_TRUE(load_j1939_pgn_map(write(bytes)).empty());
  }
  EXPECT_TRUE(load_j1939_pgn_map(dir.filePath(QStringLiteral("missing.json"))).empty());
  // Entries that are no regular file: reading a pipe would wait for a writer forever.
  const QString pipe = dir.filePath(QStringLiteral("pipe.json"));
  ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0644), 0);
  EXPECT_TRUE(load_j1939_pgn_map(pipe).empty());
  EXPECT_TRUE(load_j1939_pgn_map(dir.path()).empty());
}

TEST(J1939, ShippedPgnMapReads) {
  QFile f(QStringLiteral(TARKVEL_RESOURCES_DIR "/j1939_pgn_map.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Counts keys by their closing quote and colon. This holds only while the file has no space
  // before a colon and no nested objects; a duplicate or rejected key makes the map smaller than
  // the count.
  const auto members = f.readAll().count("\":");
  const PgnNameMap map = load_j1939_pgn_map(QStringLiteral(TARKVEL_RESOURCES_DIR "/j1939_pgn_map.json"));
  EXPECT_EQ(static_cast<int>(map.size()), members);  // no member is lost to a typo
  EXPECT_EQ(map.find(0xFEF1), QStringLiteral("Cruise Control/Vehicle Speed"));
}

TEST(J1939, FormatsNameAndBatteryPotential) {
  // The eight bytes form a little-endian number with packed fields. The manufacturer takes the top
  // three bits of A0 (5) and all of 1F: 31 * 8 + 5 = 253. Byte 0B splits into function instance 1
  // and ECU instance 3.
  EXPECT_EQ(_format_j1939_name(QByteArray::fromHex("3930A01F0B241392")),
            QStringLiteral("ИМЯ: Произв=253 ID=12345 Функц=36 ЭкзЭБУ=3 ЭкзФунк=1 СистТС=9 ЭкзСистТС=2 "
                           "ГрИндустр=1 ПроизвАдрес=1"));
  EXPECT_EQ(_format_j1939_name(QByteArray::fromHex("3930A01F0B2413")), QString());
  // Bytes 4 and 5, low byte first, count steps of 0.05 V: 18 01 is 280, or 14.00 V. 0xFFFE still
  // gives a voltage, while 0xFFFF and a payload of five bytes give no text.
  const std::pair<const char*, const char*> voltages[] = {{"000000001801", "Напряжение: 14.00 В"},
                                                          {"00000000FF00", "Напряжение: 12.75 В"},
                                                          {"00000000FEFF", "Напряжение: 3276.70 В"},
                                                          {"00000000FFFF", ""},
                                                          {"0000000018", ""}};
  for (const auto& [payload, text] : voltages) {
    EXPECT_EQ(_format_fef7_voltage(QByteArray::fromHex(payload)), QString::fromUtf8(text)) << payload;
  }
}

}  // namespace
}  // namespace tarkvel
