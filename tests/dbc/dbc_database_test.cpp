/*
 * Loads DBC texts through Database::load_file and Database::load_bytes and checks the messages,
 * signals and decoded values that come out, as well as what is skipped, refused or cancelled.
 * Larger texts sit in fixture files, while short faulty ones stand beside the result they should
 * give. A test takes a message from messages() in file order or from find_message() by identifier,
 * and decode_text turns a decoded payload into one line to compare. Later tests build files at run
 * time to reach the limits on size, cancelling and piecewise reading.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <utility>

#include <sys/stat.h>

#include "dbc/dbc_database.h"

namespace tarkvel::dbc {
namespace {

QString fixture(const char* name) {
  return QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/") + QLatin1String(name);
}

// A failed load is recorded with its error but does not end the test, so callers have to check the
// pointer before they use it.
std::shared_ptr<const Database> load(const char* name) {
  LoadResult r = Database::load_file(fixture(name));
  EXPECT_TRUE(r.database) << r.error.toStdString();
  return r.database;
}

std::shared_ptr<const Database> load_text(const char* text) {
  return Database::load_bytes(QByteArray(text)).database;
}

// A value with its kind, so a test also catches a double where an exact integer belongs.
std::string show(const Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) {
    return "i:" + std::to_string(*i);
  }
  if (const auto* u = std::get_if<uint64_t>(&v)) {
    return "u:" + std::to_string(*u);
  }
  if (const auto* d = std::get_if<double>(&v)) {
    // Twelve significant digits hide the rounding of binary fractions, so a scaled value such as
    // 46.6 prints as written.
    return "d:" + QString::number(*d, 'g', 12).toStdString();
  }
  return "s:" + std::get<QString>(v).toStdString();
}

// Joins the signals with spaces in the order decode() gives them, so a comparison also catches a
// changed order, a missing signal or an extra one.
std::string decode_text(const Message& m, const char* hex) {
  std::string out;
  for (const DecodedSignal& d : m.decode(QByteArray::fromHex(hex))) {
    out += (out.empty() ? "" : " ") + d.signal->name.toStdString() + "=" + show(d.value);
  }
  return out;
}

TEST(DbcDatabase, ReadsMessagesInFileOrderAndSkipsOtherStatements) {
  const auto db = load("signals.dbc");
  ASSERT_TRUE(db);
  QStringList names;
  for (const Message& m : db->messages()) {
    names << m.name();
  }
  // The pseudo-message of independent signals and the BO_ inside a comment are no messages.
  EXPECT_EQ(names.join(' '), QStringLiteral("IntelMsg MotorolaMsg Wide64 Signed64 FloatMsg DoubleMsg MuxMsg "
                                            "ExtMux Std600 Ext600 EEC1"));
  const Message& intel = db->messages().front();
  EXPECT_EQ(intel.frame_id(), 0x100u);
  EXPECT_EQ(intel.length(), 8);
  EXPECT_FALSE(intel.is_extended_frame());
  EXPECT_EQ(intel.sender(), QStringLiteral("ECU"));
  EXPECT_TRUE(intel.protocol().isEmpty());
  QStringList signal_names;
  for (const Signal& s : intel.signal_list()) {
    signal_names << s.name;
  }
  EXPECT_EQ(signal_names.join(' '), QStringLiteral("Crossing Scaled Signed SignedScaled Gear"));
  EXPECT_EQ(intel.signal_list()[1].unit, QStringLiteral("rpm"));
  // 0.25 and -10 have exact binary forms, so comparing doubles with EXPECT_EQ is sound.
  EXPECT_EQ(intel.signal_list()[1].factor, 0.25);
  EXPECT_EQ(intel.signal_list()[1].offset, -10.0);

  // Looked up by the 29-bit identifier alone, without the flag bit 0x80000000 that marks an
  // extended frame in a DBC file.
  const Message* eec1 = db->find_message(0x0CF004FE);
  ASSERT_NE(eec1, nullptr);
  EXPECT_EQ(eec1->name(), QStringLiteral("EEC1"));
  EXPECT_TRUE(eec1->is_extended_frame());
}

TEST(DbcDatabase, DecodesSignals) {
  const auto db = load("signals.dbc");
  ASSERT_TRUE(db);
  struct Case {
    uint32_t id;
    const char* payload;
    // The kind prefix matters as much as the number: 18446744073709551615 exceeds int64_t and a
    // double would round it to 2^64, so it must come out as u:.
    const char* expected;
  };
  // In 0x100, Scaled takes bytes 2 and 3, low byte first: 56 78 is 0x7856 = 30806, and 30806 *
  // 0.25 - 10 = 7691.5. In 0x400, byte 0 is the switch: with 0, bytes 34 12 are read as A = 0x1234
  // = 4660; with 1, B = 0x34 = 52; with 7 neither appears. In 0x401, Deep needs Sw = 1 and a SubSw
  // in its ranges, which take in 6 and 10 but not 9.
  const Case cases[] = {
      // Intel fields across byte boundaries, scaling, signed values and named values.
      {0x100, "123456789ABCDEF0",
       "Crossing=i:833 Scaled=d:7691.5 Signed=i:-102 SignedScaled=i:-548 Gear=i:13"},
      {0x100, "123456FFFFBC3EF0",
       "Crossing=i:833 Scaled=d:16331.5 Signed=s:Invalid SignedScaled=i:-548 Gear=s:D"},
      {0x100, "0000000000000000", "Crossing=i:0 Scaled=d:-10 Signed=i:0 SignedScaled=i:100 Gear=s:P"},
      // Motorola fields with the DBC start-bit numbering.
      {0x200, "123456789ABCDEF0", "Speed=d:46.6 Counter=i:1656 Temp=i:-142 Wide=i:773615"},
      // 64-bit values stay exact.
      {0x300, "FFFFFFFFFFFFFFFF", "U64=u:18446744073709551615"},
      {0x301, "FFFFFFFFFFFFFFFE", "S64=i:-2"},
      {0x301, "8000000000000000", "S64=i:-9223372036854775808"},
      // IEEE float (scaled, Intel and Motorola) and double.
      {0x302, "0000C03FC0100000", "F32=d:4 F32BE=d:-2.25"},
      {0x303, "77BE9F1A2FDD5EC0", "D64=d:-123.456"},
      // Simple multiplexing.
      {0x400, "0034120000000099", "Mux=i:0 A=i:4660 Always=i:153"},
      {0x400, "0134120000000099", "Mux=i:1 B=i:52 Always=i:153"},
      {0x400, "0734120000000099", "Mux=i:7 Always=i:153"},
      // Extended multiplexing: a switch that is itself switched, and value ranges.
      {0x401, "0106000000000000", "Sw=i:1 SubSw=i:6 Deep=i:0"},
      {0x401, "010A2A0000000000", "Sw=i:1 SubSw=i:10 Deep=i:42"},
      {0x401, "0109000000000000", "Sw=i:1 SubSw=i:9"},
      {0x401, "0305000000000000", "Sw=i:3 Other=i:5"},
      {0x401, "0405000000000000", "Sw=i:4"},
      // A short payload leaves out what does not fit; extra bytes are ignored.
      {0x100, "123456", "Crossing=i:833"},
      {0x100, "", ""},
      {0x200, "123456789ABCDEF0AABBCC", "Speed=d:46.6 Counter=i:1656 Temp=i:-142 Wide=i:773615"},
      {0x400, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.payload);
    const Message* m = db->find_message(c.id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(decode_text(*m, c.payload), c.expected);
  }
}

TEST(DbcDatabase, ShowsTheLongNamesOfMessagesAndSignals) {
  const auto db = load("long_names.dbc");
  ASSERT_TRUE(db);
  const Message* m = db->find_message(0x0CF004FE);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->name(), "EEC1_Electronic_Engine_Controller_1");
  // References by short name (the named values of the switch, the switch of the
  // multiplexed signal) still hold; a signal without a long name keeps its own.
  EXPECT_EQ(decode_text(*m, "0024FF401F0196FF"),
            "Engine Coolant Temperature High Resolution=d:15 EngineSpeed=d:1000 "
            "Engine_Operating_Mode_Selector_Switch=s:Limited Engine_Torque_Limit_Percent_Reference=i:25");
  // An empty long name, or one of a signal the message lacks, changes nothing.
  const Message* plain = db->find_message(0x123);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->name(), "ShortOnly");
  EXPECT_EQ(decode_text(*plain, "07"), "Value=i:7");
}

TEST(DbcDatabase, FindsMessagesByFrameIdentifier) {
  // The first two identifiers are 0x600 and 0x80000600: the same number as a standard and as an
  // extended message. 2147483940 is 0x80000124, and 2049 is 0x801 without the flag.
  const auto db = load_text(
      "BO_ 1536 Std600: 1 X\n"
      "BO_ 2147485184 Ext600: 1 X\n"
      "BO_ 2147483940 ExtOnly124: 1 X\n"
      "BO_ 2049 NoFlag801: 1 X\n");
  ASSERT_TRUE(db);
  auto name = [&](uint32_t id) {
    const Message* m = db->find_message(id);
    return m ? m->name() : QStringLiteral("<none>");
  };
  // Where both formats share a number the standard message is found; with no standard one, 0x124
  // finds the extended message.
  EXPECT_EQ(name(0x600), QStringLiteral("Std600"));
  EXPECT_EQ(name(0x124), QStringLiteral("ExtOnly124"));
  EXPECT_EQ(name(0x801), QStringLiteral("NoFlag801"));
  EXPECT_EQ(name(0x125), QStringLiteral("<none>"));
  // The flag bit is not stripped from what the caller asks for.
  EXPECT_EQ(name(0x80000600), QStringLiteral("<none>"));
  EXPECT_FALSE(db->find_message(0x600)->is_extended_frame());
  // An identifier above 0x7FF travels only in a 29-bit frame, flag bit or not.
  EXPECT_TRUE(db->find_message(0x801)->is_extended_frame());
  // Ext600 loses to Std600 in the lookup but stays in the list, with the flag bit taken out of its
  // identifier and kept as is_extended_frame().
  EXPECT_EQ(db->messages()[1].frame_id(), 0x600u);
  EXPECT_TRUE(db->messages()[1].is_extended_frame());
}

TEST(DbcDatabase, TellsJ1939MessagesByFrameFormatOrProtocolType) {
  const auto db = load("j1939.dbc");
  ASSERT_TRUE(db);
  QStringList protocols;
  for (const Message& m : db->messages()) {
    protocols << m.name() + '=' + m.protocol();
  }
  // The default frame format is J1939PG; PlainExt sets ExtendedCAN (enum index 1).
  EXPECT_EQ(protocols.join(' '),
            QStringLiteral("VEP1=j1939 CCVS_A=j1939 CCVS_B=j1939 PlainExt= Short11=j1939"));

  const auto by_type = load("j1939_protocol.dbc");
  ASSERT_TRUE(by_type);
  for (const Message& m : by_type->messages()) {
    EXPECT_EQ(m.protocol(), QStringLiteral("j1939")) << m.name().toStdString();
  }
}

TEST(DbcDatabase, ReadsUtf8AndWindows1251Texts) {
  // Both files must give the same result though their encodings differ; °C and Вкл come out wrong
  // if the encoding is misjudged.
  for (const char* file : {"utf8_bom.dbc", "cp1251.dbc"}) {
    SCOPED_TRACE(file);
    const auto db = load(file);
    ASSERT_TRUE(db);
    ASSERT_EQ(db->messages().size(), 1u);
    const Message& m = db->messages().front();
    EXPECT_EQ(m.frame_id(), 100u);
    EXPECT_EQ(m.signal_list()[0].unit, QStringLiteral("°C"));
    // FE as a signed byte is 254 - 256 = -2; the byte 01 comes out as its named value.
    const auto decoded = m.decode(QByteArray::fromHex("FE01"));
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(show(decoded[0].value), "i:-2");
    EXPECT_EQ(std::get<QString>(decoded[1].value), QStringLiteral("Вкл"));
  }
}

TEST(DbcDatabase, SkipsUnreadableLinesAndKeepsTheRest) {
  struct Case {
    const char* what;
    const char* text;
    const char* signals_of_m;  // signal names of message M after the load
  };
  // In the 2-byte messages the bits run from 0 to 15. Intel 12|8 needs bits 12 to 19. Motorola
  // 11|8 counts down: bits 11 to 8 of byte 1, then four more from byte 2, which is not there. In
  // the cycle case A is switched by B and B by A, so neither can be decided and C, which needs no
  // switch, is left. The unterminated unit must not swallow the next line, and Z must not be added
  // to M after its own message was rejected.
  const Case cases[] = {
      {"length 0", "BO_ 1 M: 8 X\n SG_ A : 0|0@1+ (1,0) [0|0] \"\" X\n SG_ B : 0|8@1+ (1,0) [0|0] \"\" X\n",
       "B"},
      {"length 65", "BO_ 1 M: 8 X\n SG_ A : 0|65@1+ (1,0) [0|0] \"\" X\n SG_ B : 0|8@1+ (1,0) [0|0] \"\" X\n",
       "B"},
      {"start bit beyond the message", "BO_ 1 M: 2 X\n SG_ A : 16|1@1+ (1,0) [0|0] \"\" X\n", ""},
      {"Intel end beyond the message", "BO_ 1 M: 2 X\n SG_ A : 12|8@1+ (1,0) [0|0] \"\" X\n", ""},
      {"Motorola end beyond the message", "BO_ 1 M: 2 X\n SG_ A : 11|8@0+ (1,0) [0|0] \"\" X\n", ""},
      {"bad byte order", "BO_ 1 M: 8 X\n SG_ A : 0|8@2+ (1,0) [0|0] \"\" X\n", ""},
      {"bad factor", "BO_ 1 M: 8 X\n SG_ A : 0|8@1+ (x,0) [0|0] \"\" X\n", ""},
      {"bad multiplexer mark", "BO_ 1 M: 8 X\n SG_ A q3 : 0|8@1+ (1,0) [0|0] \"\" X\n", ""},
      {"unterminated unit",
       "BO_ 1 M: 8 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"V X\n SG_ B : 8|8@1+ (1,0) [0|0] \"\" X\n", "B"},
      {"duplicate signal name",
       "BO_ 1 M: 8 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n SG_ A : 8|8@1+ (1,0) [0|0] \"\" X\n", "A"},
      {"VAL_ for an unknown signal",
       "BO_ 1 M: 8 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\nVAL_ 1 Nope 0 \"x\" ;\n", "A"},
      {"float of the wrong width",
       "BO_ 1 M: 8 X\n SG_ A : 0|16@1+ (1,0) [0|0] \"\" X\n SG_ B : 16|8@1+ (1,0) [0|0] \"\" X\nSIG_VALTYPE_ "
       "1 A : 1;\n",
       "B"},
      {"multiplexed signal without a switch", "BO_ 1 M: 8 X\n SG_ A m1 : 0|8@1+ (1,0) [0|0] \"\" X\n", ""},
      {"switches in a cycle",
       "BO_ 1 M: 8 X\n SG_ A m1M : 0|8@1+ (1,0) [0|0] \"\" X\n SG_ B m1M : 8|8@1+ (1,0) [0|0] \"\" X\n"
       " SG_ C : 16|8@1+ (1,0) [0|0] \"\" X\nSG_MUL_VAL_ 1 A B 1-1;\nSG_MUL_VAL_ 1 B A 1-1;\n",
       "C"},
      {"unterminated statement before a message",
       "BA_ \"GenMsgCycleTime\" BO_ 1 100\nBO_ 1 M: 8 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n", "A"},
      {"comment with an open quote at the end",
       "BO_ 1 M: 8 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\nCM_ \"open\n", "A"},
      {"bad message before the good one",
       "BO_ x Bad: 8 X\n SG_ Z : 0|8@1+ (1,0) [0|0] \"\" X\nBO_ 1 M: 8 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" "
       "X\n",
       "A"},
      {"message longer than any frame", "BO_ 2 Huge: 1786 X\nBO_ 1 M: 8 X\n", ""},
      {"CR and CR LF line ends",
       "BO_ 1 M: 8 X\r SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\r\n SG_ B : 8|8@1+ (1,0) [0|0] \"\" X", "A B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadResult r = Database::load_bytes(QByteArray(c.text));
    ASSERT_TRUE(r.database) << r.error.toStdString();
    ASSERT_EQ(r.database->messages().size(), 1u);
    const Message& m = r.database->messages().front();
    EXPECT_EQ(m.name(), QStringLiteral("M"));
    QStringList names;
    for (const Signal& s : m.signal_list()) {
      names << s.name;
    }
    EXPECT_EQ(names.join(' ').toStdString(), c.signals_of_m);
  }
}

TEST(DbcDatabase, FailsWithATextForFilesWithoutMessages) {
  struct Case {
    const char* file;
    const char* error_part;
  };
  const Case cases[] = {
      {"empty.dbc", "the file is empty"},
      {"no_message.dbc", "line 10 cannot be read: BO 256 Typo: 8 ECU"},
      {"binary.dbc", "no readable message; line 1 cannot be read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const LoadResult r = Database::load_file(fixture(c.file));
    EXPECT_FALSE(r.database);
    EXPECT_TRUE(r.error.contains(QLatin1String(c.error_part))) << r.error.toStdString();
  }
  const LoadResult folder = Database::load_file(QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc"));
  EXPECT_FALSE(folder.database);
  EXPECT_TRUE(folder.error.contains(QLatin1String("folder"))) << folder.error.toStdString();
  QTemporaryDir dir;
  const LoadResult missing = Database::load_file(dir.filePath(QStringLiteral("missing.dbc")));
  EXPECT_FALSE(missing.database);
  EXPECT_FALSE(missing.error.isEmpty());
  const QString pipe = dir.filePath(QStringLiteral("pipe.dbc"));
  // Opening a named pipe for reading normally blocks until some process opens it for writing. None
  // does here, so a loader that opened it the plain way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0644), 0);
  const LoadResult from_pipe = Database::load_file(pipe);  // must not wait for a writer
  EXPECT_FALSE(from_pipe.database);
  EXPECT_TRUE(from_pipe.error.contains(QLatin1String("not a regular file"))) << from_pipe.error.toStdString();
}

// Enough messages that the reading and the parse look many times whether the
// load is still wanted.
QByteArray many_messages(int count) {
  QByteArray text = "VERSION \"\"\n\nBS_:\n\nBU_: ECU\n\n";
  for (int m = 0; m < count; ++m) {
    // The flag 0x80000000 makes these extended messages, so identifiers past 0x7FF fit and each m
    // has its own.
    text += "BO_ " + QByteArray::number(0x80000000u + static_cast<uint32_t>(m)) + " M" +
            QByteArray::number(m) + ": 8 ECU\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" ECU\n\n";
    text += "CM_ BO_ " + QByteArray::number(0x80000000u + static_cast<uint32_t>(m)) + " \"note\";\n";
  }
  return text;
}

// A large file is turned into text in pieces: a character whose bytes fall on
// both sides of a piece's end reads as in a small file.
TEST(DbcDatabase, ReadsACharacterAcrossThePiecesOfALargeFile) {
  // 4 MiB. The cut falls inside a character only if this equals the size of the loader's pieces,
  // so both have to change together.
  const int piece = 1 << 22;
  // With 1, the first byte of "к" (D0) ends a piece and its second (BA) opens the next; with 2,
  // the cut falls between "к" and "м".
  for (const int before_edge : {1, 2}) {
    SCOPED_TRACE(before_edge);
    QByteArray text = "\xEF\xBB\xBFVERSION \"\"\r\n\r\nBS_:\r\n\r\nBU_: ECU\r\n\r\nCM_ \"";
    const QByteArray line = "BO_ 256 M: 8 ECU\r\n SG_ S : 0|8@1+ (1,0) [0|255] \"";
    // The unit's first character starts `before_edge` bytes before the edge.
    text += QByteArray(piece - before_edge - text.size() - line.size() - 4, 'x') + "\";\r\n" + line;
    // The text is now piece - before_edge bytes long: the run of x makes up whatever the opening,
    // the four bytes that close the comment (quote, semicolon, CR, LF) and `line` leave free. The
    // unit therefore starts at offset 4194303 or 4194302.
    text += "\xD0\xBA\xD0\xBC/\xD1\x87\" ECU\r\n";  // "км/ч"
    const auto db = Database::load_bytes(text).database;
    ASSERT_TRUE(db);
    ASSERT_EQ(db->messages().size(), 1u);
    EXPECT_EQ(db->messages()[0].signal_list()[0].unit, QStringLiteral("км/ч"));
  }
}

// `text` as a file in `dir`.
QString written(const QTemporaryDir& dir, const QByteArray& text) {
  const QString path = dir.filePath(QStringLiteral("file.dbc"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  // write() may leave bytes in the buffer; they reach the file when `file` closes at the end of
  // the function, before the caller loads the path.
  EXPECT_EQ(file.write(text), text.size());
  return path;
}

// A cancel is seen in every part of the load and ends it at that look, with
// nothing read or parsed after: no database, and no further question.
TEST(DbcDatabase, ACancelledLoadStopsAtItsNextLook) {
  const QByteArray text = many_messages(4000);
  QTemporaryDir dir;
  const QString path = written(dir, text);
  const std::pair<const char*, std::function<LoadResult(const LoadLimits&)>> loads[] = {
      {"bytes", [&](const LoadLimits& limits) { return Database::load_bytes(text, limits); }},
      {"file", [&](const LoadLimits& limits) { return Database::load_file(path, limits); }},
  };
  for (const auto& [name, load] : loads) {
    SCOPED_TRACE(name);
    // A first load that is not cancelled counts the looks, and the count then places the stops.
    // This relies on a load of the same data looking equally often each time.
    int looks = 0;
    LoadLimits counted;
    counted.cancelled = [&looks] {
      ++looks;
      return false;
    };
    const LoadResult whole = load(counted);
    ASSERT_TRUE(whole.database) << whole.error.toStdString();
    EXPECT_EQ(whole.database->messages().size(), 4000u);
    ASSERT_GE(looks, 10);
    // The first look, one halfway and the last: even a cancel at the very last one gives no
    // database.
    for (const int stop_at : {1, looks / 2, looks}) {
      SCOPED_TRACE(stop_at);
      int seen = 0;
      LoadLimits limits;
      // Stays true from look `stop_at` on, yet still counts, so a loader that asked again after
      // the cancel would push `seen` past `stop_at`.
      limits.cancelled = [&seen, stop_at] { return ++seen >= stop_at; };
      const LoadResult r = load(limits);
      EXPECT_TRUE(r.cancelled);
      EXPECT_FALSE(r.database);
      EXPECT_EQ(seen, stop_at);
    }
  }
}

// A file over the bound is refused by its size, before a byte is read; one
// of exactly the bound loads.
TEST(DbcDatabase, RefusesAFileOverItsBound) {
  const QByteArray text = many_messages(3);
  QTemporaryDir dir;
  const QString path = written(dir, text);
  LoadLimits limits;
  limits.max_bytes = text.size();
  const LoadResult at_bound = Database::load_file(path, limits);
  ASSERT_TRUE(at_bound.database) << at_bound.error.toStdString();
  EXPECT_FALSE(at_bound.too_large);

  // One byte below the size is the smallest step over the bound; with the check above it pins the
  // bound as inclusive.
  limits.max_bytes = text.size() - 1;
  int looks = 0;
  // Counts looks again, this time to show that there are none: the loader asks while it reads, so
  // zero means the size alone decided.
  limits.cancelled = [&looks] {
    ++looks;
    return false;
  };
  const LoadResult over = Database::load_file(path, limits);
  EXPECT_FALSE(over.database);
  EXPECT_TRUE(over.too_large);
  EXPECT_FALSE(over.cancelled);
  EXPECT_EQ(looks, 0) << "read before it was refused";
  EXPECT_TRUE(over.error.contains(QString::number(text.size() - 1))) << over.error.toStdString();
}

TEST(DbcDatabase, KeepsWhatATruncatedFileHolds) {
  const auto db = load("truncated.dbc");
  ASSERT_TRUE(db);
  ASSERT_EQ(db->messages().size(), 2u);
  EXPECT_EQ(db->messages()[0].signal_list().size(), 1u);
  // A message whose signals are lost still counts, and the one before it keeps its signal.
  EXPECT_EQ(db->messages()[1].name(), QStringLiteral("Cut"));
  EXPECT_TRUE(db->messages()[1].signal_list().empty());
}

}  // namespace
}  // namespace tarkvel::dbc
