/*
 * Exercises the settings file on a real disk: the exact bytes serialize_config writes, what
 * load_config accepts, and what becomes of a file it can't use. Each test works in its own
 * temporary folder, puts an entry at config.json, loads it and then looks at both the result and
 * the folder. An unusable entry must give empty settings, a named problem and a .bad beside it.
 * That .bad is a copy if the contents could be read in full, and otherwise the renamed entry
 * itself.
 */
#include "app/config_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include <sys/stat.h>

#include "app/json_read.h"
#include "test_util.h"

namespace tarkvel {
namespace {

using nlohmann::ordered_json;
using test::read_bytes;
using test::write_bytes;

// `levels` arrays inside one another under the key "a" of an object.
QByteArray nested(int levels) {
  // nested(2) gives {"a": [[]]}, which is three levels deep once the object is counted.
  return "{\"a\": " + QByteArray(levels, '[') + QByteArray(levels, ']') + "}";
}

TEST(ConfigFile, LayoutIsByteExact) {
  ordered_json data = ordered_json::object();
  data["ui_theme"] = "Привет";
  data["splitter_sizes"] = {320, 400};
  EXPECT_EQ(serialize_config(data),
            "{\n"
            "  \"ui_theme\": \"\\u041f\\u0440\\u0438\\u0432\\u0435\\u0442\",\n"
            "  \"splitter_sizes\": [\n"
            "    320,\n"
            "    400\n"
            "  ]\n"
            "}");

  EXPECT_EQ(serialize_config(ordered_json::object()), "{}");

  ordered_json odd = ordered_json::object();
  // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give d83d and its lower ten, 0x200,
  // give de00.
  odd["z"] = "😀";  // beyond 16 bits: a surrogate pair
  odd["a"] = ordered_json::object();
  odd["m"] = ordered_json::array();
  odd["bad"] = std::string("\xff");  // not UTF-8 in memory: replaced, never thrown
  EXPECT_EQ(serialize_config(odd),
            "{\n"
            "  \"z\": \"\\ud83d\\ude00\",\n"
            "  \"a\": {},\n"
            "  \"m\": [],\n"
            "  \"bad\": \"\\ufffd\"\n"
            "}");
}

TEST(ConfigFile, RoundTripKeepsValuesAndKeyOrder) {
  QTemporaryDir tmp;
  // Neither folder exists yet, so save_config has to create the whole path before it can write.
  const QString path = tmp.path() + "/new/folder/config.json";
  ordered_json data = ordered_json::object();
  data["zeta"] = "Ёлка";
  data["alpha"] = {{"y", true}, {"b", 1.5}};
  data["mid"] = {1, "два", nullptr};

  const FileResult saved = save_config(path, data);
  ASSERT_TRUE(saved.ok()) << saved.error.toStdString();

  const ConfigLoadResult loaded = load_config(path);
  EXPECT_EQ(loaded.problem, ConfigProblem::None);
  EXPECT_EQ(loaded.config, data);
  EXPECT_EQ(loaded.config.dump(), data.dump());  // same order, not only same content
  EXPECT_FALSE(entry_exists(path + ".bad"));
}

TEST(ConfigFile, AnyValidLayoutIsRead) {
  QTemporaryDir tmp;
  const QString path = tmp.path() + "/config.json";
  // Mixes CRLF, a tab, a lone CR and spaces around the tokens, all of which JSON allows as
  // whitespace. Key b stands before a to show that the order of the file is kept.
  write_bytes(path, "{\r\n\t\"b\" : 1 ,\r\"a\":[ ]}\r\n");
  const ConfigLoadResult loaded = load_config(path);
  EXPECT_EQ(loaded.problem, ConfigProblem::None);
  EXPECT_EQ(loaded.config.dump(), R"({"b":1,"a":[]})");
}

TEST(ConfigFile, NestingUpToTheLimitIsRead) {
  QTemporaryDir tmp;
  const QString path = tmp.path() + "/config.json";
  // One object and JSON_MAX_DEPTH - 1 arrays make exactly JSON_MAX_DEPTH levels. The table of
  // unusable files has the case with one array more, so the two together pin the limit from both
  // sides.
  write_bytes(path, nested(JSON_MAX_DEPTH - 1));  // the object is the first level
  const ConfigLoadResult loaded = load_config(path);
  EXPECT_EQ(loaded.problem, ConfigProblem::None);
  EXPECT_FALSE(entry_exists(path + ".bad"));
}

TEST(ConfigFile, MissingFileIsEmptySettingsWithoutComplaint) {
  QTemporaryDir tmp;
  const ConfigLoadResult loaded = load_config(tmp.path() + "/config.json");
  EXPECT_EQ(loaded.config, ordered_json::object());
  EXPECT_EQ(loaded.problem, ConfigProblem::None);
  EXPECT_TRUE(config_problem_message(loaded).isEmpty());
  // Loading must not create anything: neither a default config.json nor a .bad.
  EXPECT_TRUE(QDir(tmp.path()).isEmpty());
}

TEST(ConfigFile, UnusableFileReadsAsEmptyAndIsKeptAsBad) {
  struct Case {
    const char* name;
    QByteArray bytes;
    ConfigProblem problem;
  };
  // The overlong case spells a slash, 2F, as the two bytes C0 AF. A decoder that only joins the
  // bits would take it, but UTF-8 demands the shortest form.
  const std::vector<Case> cases = {
      {"empty", "", ConfigProblem::InvalidJson},
      {"syntax error", "{\"a\": ", ConfigProblem::InvalidJson},
      {"trailing text", "{} x", ConfigProblem::InvalidJson},
      {"array", "[1, 2]", ConfigProblem::NotObject},
      {"number", "42", ConfigProblem::NotObject},
      {"null", "null", ConfigProblem::NotObject},
      {"not UTF-8", "{\"a\": \"\xff\xfe\"}", ConfigProblem::NotUtf8},
      {"overlong UTF-8", "{\"a\": \"\xc0\xaf\"}", ConfigProblem::NotUtf8},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\": 1}", ConfigProblem::ByteOrderMark},
      // Well-formed, but copying or writing it would overflow the stack.
      {"nested 100000 levels", nested(100000), ConfigProblem::InvalidJson},
      {"nested one level too deep", nested(JSON_MAX_DEPTH), ConfigProblem::InvalidJson},
  };
  for (const Case& c : cases) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/config.json";
    write_bytes(path, c.bytes);
    // A .bad from an earlier failure must be replaced; if it blocked the backup, the comparison
    // with c.bytes below would find the older text.
    write_bytes(path + ".bad", "an older bad file");

    const ConfigLoadResult loaded = load_config(path);
    EXPECT_EQ(loaded.config, ordered_json::object()) << c.name;
    EXPECT_EQ(loaded.problem, c.problem) << c.name;
    EXPECT_EQ(loaded.backup_path, path + ".bad") << c.name;
    EXPECT_TRUE(loaded.backup_error.isEmpty()) << c.name;
    EXPECT_EQ(read_bytes(path + ".bad"), c.bytes) << c.name;
    EXPECT_EQ(read_bytes(path), c.bytes) << c.name;  // copied, not moved
    EXPECT_TRUE(config_problem_message(loaded).contains(path + ".bad")) << c.name;
  }
}

TEST(ConfigFile, EntryThatIsNoFileIsMovedAsideSoTheNextSaveWorks) {
  struct Case {
    const char* name;
    std::function<void(const QString&)> make;
  };
  // Neither entry has bytes that could be copied as a file's contents, so only a rename can keep
  // it. Opening a pipe for reading normally waits for a writer, and here none ever comes.
  const std::vector<Case> cases = {
      {"folder", [](const QString& p) { write_bytes(p + "/inside", "kept"); }},
      {"named pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(p.toLocal8Bit().constData(), 0644), 0); }},
  };
  for (const Case& c : cases) {
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/config.json";
    c.make(path);

    const ConfigLoadResult loaded = load_config(path);  // must not block on the pipe
    EXPECT_EQ(loaded.problem, ConfigProblem::Unreadable) << c.name;
    EXPECT_EQ(loaded.config, ordered_json::object()) << c.name;
    EXPECT_TRUE(loaded.backup_error.isEmpty()) << c.name;
    EXPECT_TRUE(entry_exists(path + ".bad")) << c.name;

    // Saving succeeds only because the rename has freed the name; a folder left there could not be
    // replaced by a file.
    EXPECT_TRUE(save_config(path, {{"a", 1}}).ok()) << c.name;
    EXPECT_EQ(read_bytes(path), "{\n  \"a\": 1\n}") << c.name;
  }
}

TEST(ConfigFile, FileBeyondTheBoundIsRenamedUnread) {
  // Sparse: the sizes cost no disk. Past 2 GiB Qt reads such a file as nothing.
  for (const int64_t size : {CONFIG_MAX_BYTES + 1, int64_t{1} << 31, (int64_t{1} << 31) + 4096}) {
    // The first size is the smallest one refused. The second, 2147483648, is one more than a
    // signed 32-bit int can hold, and the third lies clearly past that edge.
    SCOPED_TRACE(size);
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/config.json";
    write_bytes(path, "{\"kept\": true, \"rest\": \"");
    // Here truncate lengthens the file: the text just written stays at the front and the rest
    // reads as zeros.
    ASSERT_EQ(::truncate(path.toLocal8Bit().constData(), size), 0);
    write_bytes(path + ".bad", "an older bad file");

    const ConfigLoadResult loaded = load_config(path);
    EXPECT_EQ(loaded.problem, ConfigProblem::TooLarge);
    EXPECT_EQ(loaded.config, ordered_json::object());
    EXPECT_TRUE(loaded.backup_error.isEmpty()) << loaded.backup_error.toStdString();
    EXPECT_TRUE(config_may_be_replaced(loaded));
    // Renamed whole, never a copy of bytes that were not read.
    EXPECT_FALSE(entry_exists(path));
    // The full size and the first 9 bytes together show that .bad is the original file and not a
    // shortened copy or the older .bad.
    EXPECT_EQ(QFileInfo(path + ".bad").size(), size);
    QFile kept(path + ".bad");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.read(9), "{\"kept\": ");
    const QString message = config_problem_message(loaded);
    EXPECT_TRUE(message.contains("больше 64 МиБ")) << message.toStdString();
    EXPECT_TRUE(message.contains("Файл переименован: " + path + ".bad")) << message.toStdString();
    // The message for a copied file would mislead here, since nothing is left at the old path.
    EXPECT_FALSE(message.contains("Копия")) << message.toStdString();
  }
}

TEST(ConfigFile, AFileWhoseSizeIsWrongIsReadOnlyAsFarAsItHoldsAndNoFurtherThanTheBound) {
  // The settings file is a link to each of these.
  const QString holds_less = QStringLiteral("/sys/devices/system/cpu/online");
  // With a reported size of 0, a check made before reading lets this file through, so the bound
  // must also hold while the bytes come in.
  const QString reads_on = QStringLiteral("/proc/self/pagemap");
  const struct {
    const char* what;
    QString source;
    // Whether this machine shows the mismatch the case depends on; if not, the case is skipped
    // rather than failed.
    bool here;
    ConfigProblem problem;
    // Text the message must contain, built from what this machine reports: an attribute holding
    // "0-7" and a newline gives 4 of 4096 bytes.
    QString reason;
  } cases[] = {
      {"a sysfs attribute says 4096 bytes and holds a few", holds_less,
       QFileInfo(holds_less).isFile() && QFileInfo(holds_less).size() > read_bytes(holds_less).size(),
       ConfigProblem::Unreadable,
       QStringLiteral("ошибка чтения: прочитано %1 из %2 байт")
           .arg(read_bytes(holds_less).size())
           .arg(QFileInfo(holds_less).size())},
      // 8 bytes for every page of the address space: more than memory holds.
      {"procfs says 0 bytes and reads on", reads_on,
       QFileInfo(reads_on).isFile() && QFileInfo(reads_on).size() == 0, ConfigProblem::TooLarge,
       QStringLiteral("больше 64 МиБ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.here) {
      std::printf("skipped: no such file here (%s)\n", c.what);
      continue;
    }
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/config.json";
    ASSERT_TRUE(QFile::link(c.source, path));

    const ConfigLoadResult loaded = load_config(path);
    EXPECT_EQ(loaded.problem, c.problem);
    EXPECT_EQ(loaded.config, ordered_json::object());
    EXPECT_TRUE(config_problem_message(loaded).contains(c.reason))
        << config_problem_message(loaded).toStdString();
    // Kept by a rename, as the link it is: nothing that was not read is
    // taken for its copy.
    EXPECT_TRUE(loaded.backup_moved);
    // The link itself was renamed and still points at the source, which can't be moved out of
    // sysfs or procfs.
    EXPECT_EQ(QFileInfo(path + ".bad").symLinkTarget(), c.source);
    EXPECT_FALSE(entry_exists(path));
  }
}

TEST(ConfigFile, FileWithoutReadPermissionIsKeptAsBad) {
  if (test::running_as_root()) {
    GTEST_SKIP() << "root reads every file";
  }
  QTemporaryDir tmp;
  const QString path = tmp.path() + "/config.json";
  write_bytes(path, "{\"a\": 1}");
  // With no mode bits the file can't be opened, yet renaming needs write access only to the
  // folder, so it can still be kept.
  ASSERT_EQ(::chmod(path.toLocal8Bit().constData(), 0), 0);

  const ConfigLoadResult loaded = load_config(path);
  EXPECT_EQ(loaded.problem, ConfigProblem::Unreadable);
  EXPECT_TRUE(entry_exists(path + ".bad"));
  EXPECT_FALSE(entry_exists(path));
}

TEST(ConfigFile, WriteFailureIsReported) {
  QTemporaryDir tmp;
  // A plain file in the place of the parent folder makes the save fail even for root, which
  // removing permissions would not.
  write_bytes(tmp.path() + "/blocker", "a file where the folder should be");
  const FileResult result = save_config(tmp.path() + "/blocker/config.json", {{"a", 1}});
  EXPECT_FALSE(result.ok());
  EXPECT_FALSE(result.error.isEmpty());
}

}  // namespace
}  // namespace tarkvel
