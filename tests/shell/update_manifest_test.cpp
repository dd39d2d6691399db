/*
 * Checks how an update manifest becomes a version, an address and notes, from splitting version
 * texts into digit runs up to reading a body of raw bytes. The rules are first tested on their
 * own: _parse_version and _is_version_newer on texts, _extract_update_info on JSON that is already
 * parsed. read_update_manifest then gets raw bytes, and its result is compared with literals or
 * with what the same rules find in the whole parsed document. Further bodies test the size cap,
 * nesting depth, repeated keys, large member counts and the stop callback. The tests share helper
 * functions but no changing state, so their order does not matter.
 */
#include "shell/update_manifest.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVector>

namespace tarkvel {
namespace {

using json = nlohmann::ordered_json;

// Copies the digit runs into a QStringList so that one EXPECT_EQ covers their number, order and
// text.
QStringList parts_of(const std::optional<QString>& value) {
  QStringList out;
  for (const QString& part : _parse_version(value)) {
    out << part;
  }
  return out;
}

// Every run of digits is one part and anything else separates, so 1.37-beta2 gives 1, 37 and 2.
// Leading zeros go, but a run of zeros keeps one: v05.000.10 gives 5, 0 and 10. Parts stay text,
// so a 30-digit run comes back whole, and Arabic-Indic digits come back as ASCII ones. No value, a
// null string and a text without digits all give an empty list.
TEST(UpdateVersion, DigitRunsWithoutLeadingZeros) {
  const struct {
    std::optional<QString> value;
    QStringList parts;
  } cases[] = {
      {std::nullopt, {}},
      {QString(), {}},
      {QStringLiteral("beta"), {}},
      {QStringLiteral("1.36"), {"1", "36"}},
      {QStringLiteral("1.37-beta2"), {"1", "37", "2"}},
      {QStringLiteral("2024.1.5 build 7"), {"2024", "1", "5", "7"}},
      {QStringLiteral("v05.000.10"), {"5", "0", "10"}},
      {QStringLiteral("123456789012345678901234567890.1"), {"123456789012345678901234567890", "1"}},
      {QStringLiteral("١.٢٣"), {"1", "23"}},  // Arabic-Indic digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parts_of(c.value), c.parts) << c.value.value_or(QStringLiteral("<none>")).toStdString();
  }
}

// A missing part counts as zero, so 1.36 equals 1.36.0, while 1.36b2 is read as 1, 36, 2 and is
// newer. In 1.4 the 4 is below 36, so it is older. A latest text without digits is never newer,
// yet against a current text without digits even 0 is newer: padding that empty list with zeros
// would break the row.
TEST(UpdateVersion, NewerComparesDigitRunsAsNumbers) {
  const struct {
    const char* current;
    const char* latest;
    bool newer;
  } cases[] = {
      {"1.36", "1.36", false},
      {"1.36", "1.36.0", false},
      {"1.36", "1.36 final", false},
      {"1.36", "1.37", true},
      {"1.36", "1.36.1", true},
      {"1.36", "1.36b2", true},
      {"1.36", "1.4", false},
      {"1.36", "1.35", false},
      {"1.36", "2", true},
      {"1.36", "beta", false},
      {"1.36", "", false},
      {"1.5", "1.05", false},
      {"1.36", "01.036", false},
      {"", "1", true},
      {"beta", "0", true},
      // Far beyond 64 bits: compared exactly, never wrapped or rounded.
      {"1.36", "1.99999999999999999999999999999999", true},
      {"1.36", "1.000000000000000000000000000000036", false},
      {"1.36", "18446744073709551617", true},
      {"18446744073709551617", "18446744073709551616", false},
      {"1.18446744073709551616", "1.18446744073709551617", true},
  };
  // 18446744073709551617 is 2^64 + 1. Wrapped to 64 bits it would be 1 and no longer newer than
  // 1.36. As doubles it and 2^64 are the same number, so the last row would see no difference.
  for (const auto& c : cases) {
    EXPECT_EQ(_is_version_newer(QString::fromUtf8(c.current), QString::fromUtf8(c.latest)), c.newer)
        << c.current << " -> " << c.latest;
  }
}

std::string shown(const std::optional<json>& value) {
  return value ? value->dump() : std::string("<none>");
}

// The rows settle which of several members wins whatever their order in the text: latest_version
// before version, latest before app_version, url before download before link, changelog before
// message. An empty string, false, zero, null, [] and {} count as absent and let the next name
// try. An array stands for its first element alone, so [[],{"version":"2"}] gives nothing.
TEST(UpdateManifest, ExtractsEveryManifestForm) {
  const struct {
    const char* manifest;
    const char* version;
    const char* url;
    const char* notes;
  } cases[] = {
      // The program's own entry.
      {R"({"MOXTREL_CAN":{"version":"1.37","download_url":"https://h/S.exe","notes":"n"}})", R"("1.37")",
       R"("https://h/S.exe")", R"("n")"},
      // Only the inner object counts once it exists.
      {R"({"MOXTREL_CAN":{"notes":"x"},"version":"9.9","url":"u"})", "<none>", "<none>", R"("x")"},
      // An entry that is no object leaves the top level as the entry.
      {R"({"MOXTREL_CAN":"9.9","version":"1.35"})", R"("1.35")", "<none>", "<none>"},
      {R"({"MOXTREL_CAN":[{"version":"9"}],"version":"1.35"})", R"("1.35")", "<none>", "<none>"},
      // Member names in their order; empty values are passed over.
      {R"({"version":"1","latest_version":"2"})", R"("2")", "<none>", "<none>"},
      {R"({"app_version":"4","latest":"3"})", R"("3")", "<none>", "<none>"},
      {R"({"latest_version":"","app_version":"1.37"})", R"("1.37")", "<none>", "<none>"},
      {R"({"latest_version":false,"version":0,"latest":0.0,"app_version":"5"})", R"("5")", "<none>",
       "<none>"},
      {R"({"latest_version":[],"version":{},"latest":null,"app_version":"6"})", R"("6")", "<none>", "<none>"},
      {R"({"latest_version":null})", "<none>", "<none>", "<none>"},
      {R"({"version":"1","link":"l","download":"d","url":"u"})", R"("1")", R"("u")", "<none>"},
      {R"({"version":"1","download_url":"","download":"d","link":"l"})", R"("1")", R"("d")", "<none>"},
      {R"({"version":"1","link":"l"})", R"("1")", R"("l")", "<none>"},
      {R"({"version":"1","message":"m","changelog":"c"})", R"("1")", "<none>", R"("c")"},
      {R"({"version":"1","notes":"","message":"m"})", R"("1")", "<none>", R"("m")"},
      // Values of any type.
      {R"({"version":1.40,"url":7,"notes":["a"]})", "1.4", "7", R"(["a"])"},
      {R"({"version":true})", "true", "<none>", "<none>"},
      // Arrays: the first element, however deeply nested.
      {R"([{"version":"1.37"},{"version":"9.9"}])", R"("1.37")", "<none>", "<none>"},
      {R"([[[{"version":"1.38"}]],{"version":"9"}])", R"("1.38")", "<none>", "<none>"},
      {R"(["1.39"])", R"("1.39")", "<none>", "<none>"},
      {R"([])", "<none>", "<none>", "<none>"},
      {R"([[],{"version":"2"}])", "<none>", "<none>", "<none>"},
      // A bare string is the version.
      {R"("1.37")", R"("1.37")", "<none>", "<none>"},
      // Anything else gives nothing.
      {"5", "<none>", "<none>", "<none>"},
      {"true", "<none>", "<none>", "<none>"},
      {"null", "<none>", "<none>", "<none>"},
      {R"({"name":"x"})", "<none>", "<none>", "<none>"},
  };
  for (const auto& c : cases) {
    // The value is parsed beforehand, so this tests the choice of members apart from the checks on
    // raw bytes in BodiesReadOrRefused.
    const UpdateInfo info = _extract_update_info(json::parse(c.manifest));
    EXPECT_EQ(shown(info.version), c.version) << c.manifest;
    EXPECT_EQ(shown(info.download_url), c.url) << c.manifest;
    EXPECT_EQ(shown(info.notes), c.notes) << c.manifest;
  }
}

// A string gives its bare text, any other value its compact JSON text. A version written as the
// number 1.40 therefore reads 1.4, while a quoted "1.40" would keep its zero.
TEST(UpdateManifest, ValueTextForms) {
  EXPECT_EQ(update_value_text(json::parse("1.40")), QStringLiteral("1.4"));
  EXPECT_EQ(update_value_text(json::parse("2")), QStringLiteral("2"));
  EXPECT_EQ(update_value_text(json::parse(R"("1.37 final")")), QStringLiteral("1.37 final"));
  EXPECT_EQ(update_value_text(json::parse(R"({"a":[1,true]})")), QStringLiteral(R"({"a":[1,true]})"));
}

// Wraps the inner text in balanced brackets: nested(2, "1") is [[1]]. With a valid inner text,
// only the depth can be a reason to refuse the body.
QByteArray nested(int depth, const QByteArray& inner) {
  return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

// InvalidJson covers bodies that cannot be parsed as well as those beyond the size or depth limit,
// while NoVersion means valid JSON without a version. Depth counts real nesting only: 400 brackets
// inside a string are text, and that version is merely cut and given an ellipsis. In a version
// even a line feed becomes U+FFFD, unlike in the notes.
TEST(UpdateManifest, BodiesReadOrRefused) {
  using Outcome = ManifestReading::Outcome;
  // The quoted version takes 6 bytes and the spaces fill the rest up to the cap. One more space in
  // the later row must turn the same document from Version to InvalidJson.
  const QByteArray padded_max = QByteArray(R"("1.37")") + QByteArray(UPDATE_MANIFEST_MAX_BYTES - 6, ' ');
  const struct {
    const char* what;
    QByteArray body;
    Outcome outcome;
    QString version;
  } cases[] = {
      {"empty", "", Outcome::InvalidJson, {}},
      {"html", "<html><body>Not here</body></html>", Outcome::InvalidJson, {}},
      {"truncated", R"({"version":"1.)", Outcome::InvalidJson, {}},
      {"bom", QByteArray("\xEF\xBB\xBF") + R"({"version":"1.37"})", Outcome::InvalidJson, {}},
      {"invalid utf-8", "\"1.\xFF\"", Outcome::InvalidJson, {}},
      {"exactly the cap", padded_max, Outcome::Version, QStringLiteral("1.37")},
      {"beyond the cap", padded_max + ' ', Outcome::InvalidJson, {}},
      {"thousands deep", nested(5000, R"("1.37")"), Outcome::InvalidJson, {}},
      {"objects deep", QByteArray(3000, '{'), Outcome::InvalidJson, {}},
      {"deep but within", nested(200, R"("1.37")"), Outcome::Version, QStringLiteral("1.37")},
      {"brackets inside a string", QByteArray(R"({"version":")") + QByteArray(400, '[') + "2\"}",
       Outcome::Version, QString(400, QLatin1Char('[')).left(UPDATE_VERSION_MAX_CHARS) + QChar(0x2026)},
      {"no version", R"({"notes":"x"})", Outcome::NoVersion, {}},
      {"empty array", "[]", Outcome::NoVersion, {}},
      {"number", "1.37", Outcome::NoVersion, {}},
      {"huge number", R"({"version":1e400})", Outcome::InvalidJson, {}},
      {"control characters", R"({"version":"1.37\u0000\n\u202e\u0007x"})", Outcome::Version,
       QStringLiteral("1.37\uFFFD\uFFFD\uFFFD\uFFFDx")},
  };
  for (const auto& c : cases) {
    const ManifestReading reading = read_update_manifest(c.body);
    EXPECT_EQ(reading.outcome, c.outcome) << c.what;
    // Rows that are refused or hold no version expect an empty version, so nothing half-read may
    // be left in the reading.
    EXPECT_EQ(reading.version, c.version) << c.what;
  }
}

TEST(UpdateManifest, AddressAndNotesOfTheReading) {
  const ManifestReading full = read_update_manifest(
      R"({"MOXTREL_CAN":{"version":"1.37","download_url":"https://h/S.exe","notes":"<b>x</b>\r\nline\u0001"}})");
  EXPECT_EQ(full.download_url, QVariant(QStringLiteral("https://h/S.exe")));
  // Markup stays text; line feeds are kept, other controls replaced.
  EXPECT_EQ(full.notes, QVariant(QStringLiteral("<b>x</b>\nline\uFFFD")));

  // Members that are absent give null variants, which a caller can tell from an empty text.
  const ManifestReading bare = read_update_manifest(R"("1.37")");
  EXPECT_TRUE(bare.download_url.isNull());
  EXPECT_TRUE(bare.notes.isNull());

  const ManifestReading long_notes =
      read_update_manifest(QByteArray(R"({"version":"2","notes":")") + QByteArray(5000, 'n') + "\"}");
  // The ellipsis comes on top of the limit, so a cut text is UPDATE_NOTES_MAX_CHARS + 1 characters
  // long.
  EXPECT_EQ(long_notes.notes.toString(), QString(UPDATE_NOTES_MAX_CHARS, QLatin1Char('n')) + QChar(0x2026));
}

// The same rules applied to the whole document.
ManifestReading reading_of_whole(const char* manifest) {
  // json is ordered_json here, so notes that are an object keep their members in written order and
  // can match the other reading as text.
  return manifest_reading(_extract_update_info(json::parse(manifest)));
}

// The reading keeps only what the rules look at; what it finds is what the
// rules find in the whole document, repeated keys included (the first place,
// the last value).
TEST(UpdateManifest, ReadingFindsWhatTheWholeDocumentHolds) {
  // In the second row the later version 2 replaces 1 and the later empty url leaves no address. In
  // the third the string "s" replaces the program's object, so the top level's 1.35 counts; the
  // fourth is the reverse and ends without a version.
  const char* const manifests[] = {
      R"({"MOXTREL_CAN":{"version":"1.37","download_url":"https://h/S.exe","notes":"n"},"x":[1,{"y":2}]})",
      R"({"version":"1","x":{"version":"9"},"version":"2","url":"u","url":""})",
      R"({"MOXTREL_CAN":{"version":"5"},"MOXTREL_CAN":"s","version":"1.35"})",
      R"({"MOXTREL_CAN":"s","MOXTREL_CAN":{"notes":"only"},"version":"1.35"})",
      R"({"MOXTREL_CAN":{"MOXTREL_CAN":{"version":"8"},"latest":"6"}})",
      R"({"MOXTREL_CAN":[{"version":"9"}],"app_version":"1.36.1"})",
      R"([{"MOXTREL_CAN":{"version":"7","link":{"a":[1,2,{"b":null}]}}},{"version":"99"}])",
      R"([[["3"],{"version":"4"}],"5"])",
      R"([[],{"version":"2"}])",
      R"({"notes":{"b":1,"a":2,"b":3},"version":[{"k":"v"},[]],"changelog":"c"})",
      R"({"version":1.40,"url":-7,"notes":18446744073709551615})",
      R"({"version":"x\"y\\z\u00e9\ud83d\ude00"})",
      R"("1.37")",
      R"([])",
      "null",
      R"({})",
  };
  for (const char* manifest : manifests) {
    const ManifestReading reading = read_update_manifest(manifest);
    const ManifestReading expected = reading_of_whole(manifest);
    EXPECT_EQ(reading.outcome, expected.outcome) << manifest;
    EXPECT_EQ(reading.version, expected.version) << manifest;
    EXPECT_EQ(reading.download_url, expected.download_url) << manifest;
    EXPECT_EQ(reading.notes, expected.notes) << manifest;
  }
}

// `count` distinct three-letter keys with the value 0: eight bytes a member,
// so 125,000 of them fit the size cap.
QByteArray many_members(int count) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Leaves out the terminating zero, which gives 62 letters and 62^3 = 238328 distinct keys. A
  // larger count would repeat keys.
  constexpr int base = sizeof(letters) - 1;
  QByteArray text;
  for (int n = 0; n < count; ++n) {
    // The three letters are the base-62 digits of n: n = 0 gives aaa, n = 63 gives abb.
    text += QByteArray(n > 0 ? ",\"" : "\"") + letters[n / (base * base) % base] + letters[n / base % base] +
            letters[n % base] + "\":0";
  }
  return text;
}

// Members by the hundred thousand, wherever they stand, are read as a few
// are (their timing is bench_manifest_bench's).
TEST(UpdateManifest, ManyMembersAreReadWherePlaced) {
  // 125000 members of 8 bytes, less the first comma, are 999999 bytes. Each body adds little to
  // that.
  const QByteArray members = many_members(125000);
  const QVariant none;
  const struct {
    const char* what;
    QByteArray body;
    QString version;
    QVariant notes;
  } cases[] = {
      {"beside the entry", "{" + members + R"(,"version":"1.37","notes":"n"})", "1.37", QStringLiteral("n")},
      {"inside the program's entry", R"({"version":"9","MOXTREL_CAN":{)" + members + R"(,"version":"1.38"}})",
       "1.38", none},
      {"in the notes, which are shown", R"({"version":"1.39","notes":{)" + members + "}}", "1.39",
       QString::fromLatin1(("{" + members).left(UPDATE_NOTES_MAX_CHARS)) + QChar(0x2026)},
      {"in a later element of the array", R"([{"version":"1.40"},{)" + members + "}]", "1.40", none},
  };
  for (const auto& c : cases) {
    // A body over the cap would be refused for its size, and the checks below would then fail for
    // the wrong reason.
    ASSERT_LE(c.body.size(), UPDATE_MANIFEST_MAX_BYTES) << c.what;
    const ManifestReading reading = read_update_manifest(c.body);
    EXPECT_EQ(reading.outcome, ManifestReading::Outcome::Version) << c.what;
    EXPECT_EQ(reading.version, c.version) << c.what;
    EXPECT_EQ(reading.notes, c.notes) << c.what;
  }
}

// A stop asked for while the body is read ends the reading at the next token:
// the update check's thread is then joined within its bound.
TEST(UpdateManifest, AStopEndsTheReadingAtOnce) {
  const QByteArray body = "{" + many_members(125000) + R"(,"version":"1.37"})";
  // Each member is a key and a value, so the 125000 members alone make 250000 tokens and even the
  // last stop comes before the end.
  for (const int stop_at : {1, 2, 50000, 250000}) {
    int asked = 0;
    const ManifestReading reading =
        read_update_manifest(body, [&asked, stop_at] { return ++asked >= stop_at; });
    EXPECT_EQ(reading.outcome, ManifestReading::Outcome::Stopped) << stop_at;
    // The callback counts its own calls, so one more question after it answered true would show
    // here.
    EXPECT_EQ(asked, stop_at) << "the reading went on after its stop";
    EXPECT_TRUE(reading.version.isEmpty()) << stop_at;
  }
  int asked = 0;
  // ++asked < 0 is never true, so this callback only counts and the reading runs to its end.
  const ManifestReading whole = read_update_manifest(body, [&asked] { return ++asked < 0; });
  EXPECT_EQ(whole.outcome, ManifestReading::Outcome::Version);
  EXPECT_GT(asked, 250000);  // asked at every token, not once at the end
}

}  // namespace
}  // namespace tarkvel
