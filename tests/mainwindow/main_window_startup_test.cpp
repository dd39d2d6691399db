/*
 * Builds the real main window over a fresh temporary folder and checks what a start leaves behind:
 * the settings file, the log file, the log on screen and the place of the window. The fixture
 * points LOCALAPPDATA at that folder, so a test first lays down the files a start should find,
 * then makes the window, then compares disk and screen. The second half is a table of start-up
 * cases, where one function fills the data folder before the window exists and another checks the
 * window built on it. One runner takes such a case through both in this process, while a case with
 * a locale goes through a child run of the same test program, picked out by an environment
 * variable. Application font, style sheet and the disk hooks are shared by the whole process, so
 * whoever changes them puts them back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/config_file.h"
#include "app/fifo_rescue.h"
#include "app/test_util.h"
#include "app/write_trouble.h"
#include "decode/dbc_runtime.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {
namespace {

using test::read_bytes;
using test::write_bytes;

// The trailing space belongs to the stamp: bracket, ten characters of date, space, eight of time,
// bracket, space make 22 characters.
const QRegularExpression kStamp(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] )");

// Gives a test its own data folder below a temporary LOCALAPPDATA and reads both logs back without
// their time stamps, so that expected lines can be written as plain text.
class MainWindowStartup : public ::testing::Test {
 protected:
  // Nothing makes this folder ahead of the window, so a test may fill it, leave it absent or put a
  // file in its place first.
  QString data_dir() const { return tmp.path() + "/TARKVEL_APP"; }
  QString log_file() const { return data_dir() + "/moxtrel.log"; }

  // Not done in SetUp, because the constructor already reads the settings and writes both files:
  // whatever a test wants found must be on disk before this call.
  std::unique_ptr<MainWindow> make_window() { return std::make_unique<MainWindow>(); }

  // Lines of the log file, time stamps removed.
  QStringList file_lines() const { return without_stamps(QString::fromUtf8(read_bytes(log_file()))); }
  static QStringList screen_lines(const MainWindow& w) { return without_stamps(w.msg_log->toPlainText()); }

  // Checks each line as it strips it. A line without a stamp fails the test but stays in the list
  // unchanged, so the later comparison shows it too. Empty lines are dropped, while a message with
  // empty text survives as an empty string because its stamp made the line non-empty.
  static QStringList without_stamps(const QString& text) {
    QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    for (QString& line : lines) {
      EXPECT_TRUE(kStamp.match(line).hasMatch()) << line.toStdString();
      line.remove(kStamp);
    }
    return lines;
  }

  // Must stay ahead of the override below, whose initialiser takes this path. Members are
  // destroyed in reverse order, so the folder also outlives the override.
  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
};

TEST_F(MainWindowStartup, CreatesItsFolderAndLogsTheStartToFileAndScreen) {
  const auto w = make_window();
  EXPECT_EQ(w->config_path, data_dir() + "/config.json");
  EXPECT_EQ(w->log_path, log_file());
  // The restore at start wrote the controls' values; the file holds the map.
  EXPECT_TRUE(w->config.contains("trace_time_format"));
  // Comparing with the serialised map, not with fixed text, ties the file to what the window holds
  // in memory whatever the defaults are.
  EXPECT_EQ(read_bytes(w->config_path), serialize_config(w->config));

  // The pattern is anchored at both ends, so a second message or a missing final newline fails.
  // The screen text carries no final newline, hence the one added for the comparison below.
  const QString file = QString::fromUtf8(read_bytes(log_file()));
  EXPECT_TRUE(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] Приложение запущено\n$)")
                  .match(file)
                  .hasMatch())
      << file.toStdString();
  EXPECT_EQ(w->msg_log->toPlainText() + "\n", file);
  EXPECT_TRUE(w->msg_log->isReadOnly());
}

TEST_F(MainWindowStartup, TakesOverSettingsAndLogOfTheLegacyFolder) {
  write_bytes(tmp.path() + "/MOXTREL_CAN/config.json", R"({"ui_theme": "dark", "app_font": "x"})");
  write_bytes(tmp.path() + "/MOXTREL_CAN/moxtrel.log", "[2020-01-01 00:00:00] old line\n");

  const auto w = make_window();
  // The taken-over keys stay first, in their order.
  ASSERT_GE(w->config.size(), 2u);
  // The map keeps insertion order, so the first two entries show that defaults were added behind
  // the keys taken over and not ahead of them.
  EXPECT_EQ(w->config.begin().key(), "ui_theme");
  EXPECT_EQ(std::next(w->config.begin()).key(), "app_font");
  EXPECT_EQ(w->config["app_font"], "x");
  // The old line comes along in the file, with the new start appended, but the screen shows just
  // the present run.
  EXPECT_EQ(file_lines(), (QStringList{"old line", "Приложение запущено"}));
  EXPECT_EQ(screen_lines(*w), QStringList{"Приложение запущено"});
}

TEST_F(MainWindowStartup, BadSettingsFileIsKeptAndReportedBeforeTheStartLine) {
  // The first is cut off in the middle of an object; the second is 100000 arrays deep.
  const QByteArray bad_files[] = {
      "{\"broken\": ",
      // Well-formed, but copying the value would overflow the stack at every start.
      "{\"a\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
  };
  for (const QByteArray& bad : bad_files) {
    SCOPED_TRACE(bad.left(20).toStdString());
    // Clears the log and the kept copy of the round before; otherwise the count of two lines and
    // the comparison of the copy would mix both rounds.
    QDir(data_dir()).removeRecursively();
    write_bytes(data_dir() + "/config.json", bad);

    const auto w = make_window();
    EXPECT_FALSE(w->config.contains("broken"));
    EXPECT_FALSE(w->config.contains("a"));
    EXPECT_EQ(read_bytes(data_dir() + "/config.json.bad"), bad);
    const QStringList lines = file_lines();
    // One report and the start line, in that order: the settings are read before the start is
    // logged.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("config.json.bad")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Приложение запущено");
    EXPECT_EQ(screen_lines(*w), lines);

    // The start's first save replaced the bad file; the kept copy stays.
    EXPECT_EQ(read_bytes(w->config_path), serialize_config(w->config));
    // Replacing the whole map shows that a save writes exactly what the map holds, here one key,
    // and that a later save does not touch the kept copy.
    w->config = nlohmann::ordered_json{{"ui_theme", "light"}};
    EXPECT_TRUE(w->_write_config());
    EXPECT_EQ(read_bytes(w->config_path), "{\n  \"ui_theme\": \"light\"\n}");
    EXPECT_EQ(read_bytes(data_dir() + "/config.json.bad"), bad);
  }
}

TEST_F(MainWindowStartup, ScreenLogKeepsItsLastLinesAndTheFileKeepsEvery) {
  const auto w = make_window();
  // With the start line, limit + 6 lines are logged in all. The screen must drop the oldest six,
  // while the file must hold every one of them.
  const int limit = MainWindow::MSG_LOG_MAX_LINES;
  for (int i = 1; i <= limit + 5; ++i) {
    w->_log_event(QString::number(i));
  }
  const QStringList screen = screen_lines(*w);
  ASSERT_EQ(screen.size(), limit);
  EXPECT_EQ(screen.front(), "6");  // the start line and lines 1 to 5 are gone
  EXPECT_EQ(screen.back(), QString::number(limit + 5));
  const QStringList file = file_lines();
  ASSERT_EQ(file.size(), limit + 6);
  EXPECT_EQ(file.front(), "Приложение запущено");
}

TEST_F(MainWindowStartup, EventTextsOfEveryKindOfMessage) {
  const auto w = make_window();
  struct Case {
    QVariant message;
    QString text;
  };
  // A null or false message reads as a cancelled action, but an empty string is a message of its
  // own and is logged as empty text.
  const std::vector<Case> cases = {
      {QVariant(), "Отмена"},
      {QVariant(false), "Отмена"},
      {QString(""), ""},
      {QString("Сканирование остановлено."), "Сканирование остановлено."},
  };
  for (const Case& c : cases) {
    w->_log_event(c.message);
    const QString shown = w->msg_log->toPlainText().split('\n').last();
    EXPECT_TRUE(kStamp.match(shown).hasMatch());
    // Skips the 22 characters of the stamp, for example "[2020-01-01 00:00:00] ".
    EXPECT_EQ(shown.mid(22), c.text);
    EXPECT_TRUE(QString::fromUtf8(read_bytes(log_file())).endsWith(shown + "\n"));
  }
  // Called without an argument it must act like the null message. The last case above logged
  // another text, so this match cannot come from an older line.
  w->_log_event();
  EXPECT_TRUE(w->msg_log->toPlainText().endsWith("] Отмена"));
}

TEST_F(MainWindowStartup, LinesFromAWorkerThreadKeepTheirOrder) {
  const auto w = make_window();
  std::thread worker([&w] {
    for (int i = 0; i < 50; ++i) {
      Q_EMIT w->logRequested(QStringLiteral("строка %1").arg(i));
    }
  });
  // Once the worker has ended, all fifty signals have been emitted, so one delivery below is
  // enough and no lock is needed.
  worker.join();
  // No event loop runs in this test. Calls queued from the other thread wait here until they are
  // sent, and they are delivered in the order they were posted.
  QCoreApplication::sendPostedEvents();

  QStringList expected{"Приложение запущено"};
  for (int i = 0; i < 50; ++i) {
    expected << QStringLiteral("строка %1").arg(i);
  }
  EXPECT_EQ(file_lines(), expected);
  EXPECT_EQ(screen_lines(*w), expected);
}

TEST_F(MainWindowStartup, LogFolderDeletedWhileRunningIsMadeAgain) {
  const auto w = make_window();
  // Takes the log file away with its folder. The next line must make both again; a file held open
  // since the start would take the text to a name that is gone.
  ASSERT_TRUE(QDir(data_dir()).removeRecursively());
  w->_log_event(QStringLiteral("после удаления"));
  EXPECT_EQ(file_lines(), QStringList{"после удаления"});
}

TEST_F(MainWindowStartup, UnwritableLogStillShowsTheLineOnScreen) {
  const auto w = make_window();
  QFile::remove(log_file());
  // Opening a folder for writing fails for every user, whereas permission bits would not stop a
  // test run as root.
  QDir().mkpath(log_file());  // a folder in place of the file
  w->_log_event(QStringLiteral("только на экране"));
  EXPECT_EQ(screen_lines(*w), (QStringList{"Приложение запущено", "только на экране"}));
}

TEST_F(MainWindowStartup, UnusableDataFolderStillStartsAndReportsTheFirstFailedSaveOnce) {
  // With a plain file at this path the folder can be neither made nor entered, so each save of the
  // run fails.
  write_bytes(data_dir(), "a file where the folder should be");

  // The start's own writes fail; the first failure is reported, once.
  const auto w = make_window();
  w->config["ui_theme"] = "dark";
  EXPECT_FALSE(w->_write_config());
  EXPECT_FALSE(w->_write_config());
  // The start's failed save and the two above must share one report, and it stands ahead of the
  // start line because the start was the first to fail.
  const QStringList lines = screen_lines(*w);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("Не удалось сохранить настройки: ")) << lines[0].toStdString();
  EXPECT_EQ(lines[1], "Приложение запущено");
  EXPECT_EQ(read_bytes(data_dir()), "a file where the folder should be");
}

TEST_F(MainWindowStartup, AFullDiskKeepsTheSettingsAndTheIconsAndSaysSo) {
  const auto w = make_window();
  const QString icon = data_dir() + "/theme_assets/checkbox_light_checked.svg";
  write_bytes(icon, "an earlier icon");
  const QByteArray settings = read_bytes(w->config_path);
  // Guards the comparison below, which would prove nothing if the settings had been empty from the
  // beginning.
  ASSERT_FALSE(settings.isEmpty());
  {
    const test::DiskSpaceLifted lifted;
    set_disk_space_for_tests(100);
    // The combo box signals just on a change of index, so this relies on the start having chosen
    // another theme than light. The change writes icons first and settings second, which fixes the
    // order of the two reports.
    w->theme_combo->setCurrentIndex(w->theme_combo->findData("light"));
  }
  const QString reason = qt_error_string(ENOSPC);
  EXPECT_EQ(screen_lines(*w),
            (QStringList{"Приложение запущено", "Не удалось записать значок темы: " + reason,
                         "Не удалось сохранить настройки: " + reason}));
  EXPECT_EQ(read_bytes(icon), "an earlier icon");
  EXPECT_EQ(read_bytes(w->config_path), settings);
  // Hidden files are listed as well, so a half-written temporary file left in the data folder by
  // the failed save would show up here.
  EXPECT_EQ(QDir(data_dir()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"config.json", "moxtrel.log"}));
}

TEST_F(MainWindowStartup, AFolderThatCannotBeSyncedIsLoggedAndTheWritesStand) {
  const auto w = make_window();
  const QString icons = data_dir() + "/theme_assets";
  // Makes every sync of a folder report EIO while the writing of the files themselves goes on as
  // usual.
  set_folder_sync_for_tests([](const QString&) { return EIO; });
  w->theme_combo->setCurrentIndex(w->theme_combo->findData("light"));
  EXPECT_TRUE(w->_write_config());
  // The hook is global to the process, so it is taken out again before the next test. Nothing
  // above can leave the test early, as the check there is not a fatal one.
  set_folder_sync_for_tests(nullptr);
  const QString not_synced = " записан, но его папку не удалось записать на диск: " + qt_error_string(EIO);
  // The settings are written again and again: said once.
  EXPECT_EQ(screen_lines(*w),
            (QStringList{"Приложение запущено", "Файл " + icons + "/checkbox_light_checked.svg" + not_synced,
                         "Файл " + w->config_path + not_synced}));
  // Read back from disk, to show that a failed folder sync still counts as a save that was done.
  EXPECT_EQ(nlohmann::ordered_json::parse(read_bytes(w->config_path).toStdString())["ui_theme"], "light");
  EXPECT_TRUE(QFileInfo::exists(icons + "/checkbox_dark_checked.svg"));
}

TEST_F(MainWindowStartup, UpdateCheckIsArrangedOneSecondLater) {
  const auto w = make_window();
  // The timer has no name to look for, so it is found as the one child that was not there before
  // the call. The event loop never runs here, so the timer does not fire.
  const QList<QTimer*> before = w->findChildren<QTimer*>();
  w->schedule_update_check();
  QList<QTimer*> added;
  for (QTimer* timer : w->findChildren<QTimer*>()) {
    if (!before.contains(timer)) {
      added << timer;
    }
  }
  ASSERT_EQ(added.size(), 1);
  EXPECT_TRUE(added[0]->isActive());
  EXPECT_TRUE(added[0]->isSingleShot());
  EXPECT_EQ(added[0]->interval(), 1000);
}

// ---- What a start survives: one row per settings file, folder state or locale

void make_fifo(const QString& path) {
  // mkfifo makes no parent folders, so they have to exist first.
  QDir().mkpath(QFileInfo(path).absolutePath());
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
}

// One start-up to try. `before` gets the data folder, which exists by then, and `after` the
// finished window, still alive; either may be empty. A case with a locale needs a name of its own,
// because the child process finds its case by that name.
struct StartupCase {
  const char* name;
  const char* locale;  // LC_ALL of the start, in a process of its own; none: this process
  std::function<void(const QString& data_dir)> before;
  std::function<void(MainWindow& w, const QString& data_dir)> after;
};

// A start-up's settings file.
std::function<void(const QString&)> settings_file(const QByteArray& bytes) {
  // Captures the bytes by value, since the returned function runs long after the argument is gone.
  return [bytes](const QString& dir) { write_bytes(dir + "/config.json", bytes); };
}

// Spells the digits as ranges, so that Arabic or Persian digits cannot match whatever \d is taken
// to mean.
const QRegularExpression kLatinStamp(R"(^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\] )");

// The interface font every case starts from.
QFont start_font() {
  return QFont(QStringLiteral("DejaVu Sans"), 9);
}

// A font description that the start must not apply.
StartupCase font_skipped(const char* name, const char* description) {
  // The description is in QFont's own text form: after the family come the point size and then the
  // pixel size, with -1 for the one not in use. The refused font must leave both the application
  // font and the label at the starting 9 pt.
  return {name, nullptr, settings_file(QByteArray(R"({"app_font": ")") + description + "\"}"),
          [](MainWindow& w, const QString&) {
            EXPECT_EQ(QApplication::font().toString().toStdString(), start_font().toString().toStdString());
            EXPECT_EQ(w.font_value_label->text().toStdString(), "DejaVu Sans 9pt");
          }};
}

// The screen's area that a restored window must not exceed.
QRect screen_area() {
  return QGuiApplication::primaryScreen()->availableGeometry();
}

// The window placed at the first show starts on the screen, no larger than it
// or than what its layout needs at least.
void placed_on_screen(const MainWindow& w) {
  const QRect area = screen_area();
  EXPECT_TRUE(area.contains(w.geometry().topLeft()));
  // Takes the larger value in each direction. On a screen of 800x600, a minimum of 900x500 gives a
  // limit of 900x600, so a layout wider than the screen does not fail the check.
  const QSize limit = area.size().expandedTo(w.minimumSize());
  EXPECT_LE(w.geometry().width(), limit.width());
  EXPECT_LE(w.geometry().height(), limit.height());
}

// A saved rectangle the start refuses, or else reduces to the screen (which
// lies at the origin on the offscreen platform); the window lands on the screen.
StartupCase window_placed(const char* name, const char* rect, bool refused) {
  // A rectangle of 24000x24000 at the origin is accepted and comes back as the whole screen area,
  // whereas one with an edge at -2147483648 must give no rectangle at all. In both cases the
  // window has to end up on the screen.
  return {name, nullptr, settings_file(QByteArray(R"({"window_rect": )") + rect + "}"),
          [refused](MainWindow& w, const QString&) {
            const QRect area = screen_area();
            EXPECT_EQ(
                w._load_saved_window_rect(),
                refused ? std::nullopt : std::optional<QRect>(QRect(0, 0, area.width(), area.height())));
            // Carries out the placing that otherwise waits for the first show, so the window need
            // not be shown.
            w._apply_pending_window_restore();
            placed_on_screen(w);
          }};
}

// The stored bytes stay; the start wrote no settings and said why, once.
void settings_left_alone(MainWindow& w, const QString& dir, const QByteArray& original) {
  const QStringList lines = w.msg_log->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 2) << w.msg_log->toPlainText().toStdString();
  EXPECT_TRUE(lines[0].contains("config.json.bad")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains("не сохраняются")) << lines[0].toStdString();
  // The broken file asks for the dark theme, so finding it here would mean that part of a refused
  // file had been used.
  EXPECT_FALSE(w.config.contains("ui_theme") && w.config["ui_theme"] == "dark");
  // Later writes of the run leave it too.
  w._save_user_settings();
  w._save_window_state();
  // A null `original` stands for the FIFO case. Reading a FIFO back could block, so its kind is
  // checked in place of its bytes.
  if (original.isNull()) {
    EXPECT_TRUE(test::is_fifo(dir + "/config.json"));
  } else {
    EXPECT_EQ(read_bytes(dir + "/config.json"), original);
  }
  EXPECT_TRUE(QFileInfo(dir + "/config.json.bad").isDir());
  // System entries take in FIFOs, and folders are left out, so the blocked copy does not appear.
  // Any further name containing "config" would be a leftover of an attempted save.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden).filter("config"),
            QStringList{"config.json"});
  // Still two lines: the saves above were skipped without a second report.
  EXPECT_EQ(w.msg_log->toPlainText().split('\n').size(), 2);
}

// A sparse settings file of `size` bytes that begins like a real one.
std::function<void(const QString&)> huge_settings_file(int64_t size) {
  return [size](const QString& dir) {
    const QString path = dir + "/config.json";
    write_bytes(path, R"({"ui_theme": "dark", "rest": ")");
    // Growing a file by truncate leaves a hole that reads as zeros, so even a file past 2 GiB
    // takes hardly any disk space.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
  };
}

// The file was not read but renamed whole, and the log says so; the start
// wrote its defaults in its place.
std::function<void(MainWindow&, const QString&)> renamed_unread(int64_t size) {
  // Sizes are 64 bits wide because the larger case is 2147483648 + 4096 = 2147487744, which a
  // signed 32-bit number would turn into -2147479552, a size below any limit.
  return [size](MainWindow& w, const QString& dir) {
    const QStringList lines = w.msg_log->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 2) << w.msg_log->toPlainText().toStdString();
    EXPECT_TRUE(lines[0].contains("(больше 64 МиБ)")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("Файл переименован: " + dir + "/config.json.bad"))
        << lines[0].toStdString();
    // The size alone shows that the file was moved whole, without reading gigabytes back.
    EXPECT_EQ(QFileInfo(dir + "/config.json.bad").size(), size);
    EXPECT_FALSE(w.config.contains("ui_theme") && w.config["ui_theme"] == "dark");
    EXPECT_EQ(read_bytes(dir + "/config.json"), serialize_config(w.config));
  };
}

// Builds the table afresh on each call. The functions in it run after this one has returned, so
// they capture its locals by copy and never by reference.
std::vector<StartupCase> startup_cases() {
  // The doubled comma breaks the syntax after a valid theme entry, so using the readable part
  // would be noticed.
  const QByteArray typo = R"({"ui_theme": "dark",, "j2534_flags": "0x100"})";
  const auto bad_copy_is_a_folder = [](const QString& dir) {
    // A file cannot be renamed over a folder, and the entry inside also keeps the folder from
    // being removed as an empty one.
    write_bytes(dir + "/config.json.bad/inside", "a folder that cannot be replaced");
  };
  return {
      window_placed("window larger than every screen", R"({"x": 0, "y": 0, "width": 24000, "height": 24000})",
                    /*refused=*/false),
      {"Qt's saved geometry of 32000 px and no rectangle", nullptr,
       [](const QString& dir) {
         // Lets Qt write the geometry in its own format; the probe is never shown.
         QWidget probe;
         probe.setGeometry(0, 0, 32000, 32000);
         write_bytes(dir + "/config.json",
                     serialize_config({{"window_geometry", probe.saveGeometry().toBase64().toStdString()}}));
       },
       [](MainWindow& w, const QString&) {
         // Shown and painted whole: a window of that size crashed in its first paint.
         w.show();
         QApplication::processEvents();
         placed_on_screen(w);
         EXPECT_FALSE(w.grab().isNull());
       }},
      {"settings file just over 64 MiB", nullptr, huge_settings_file(CONFIG_MAX_BYTES + 1),
       renamed_unread(CONFIG_MAX_BYTES + 1)},
      {"settings file past 2 GiB", nullptr, huge_settings_file((int64_t{1} << 31) + 4096),
       renamed_unread((int64_t{1} << 31) + 4096)},
      window_placed("left edge beyond 32 bits",
                    R"({"x": -2147483648, "y": 0, "width": 2147483647, "height": 600})", true),
      window_placed("top edge beyond 32 bits",
                    R"({"x": 0, "y": -2147483648, "width": 800, "height": 2147483647})", true),
      font_skipped("font of 3000 points", "DejaVu Sans,3000,-1,5,50,0,0,0,0,0"),
      font_skipped("font of 513 points", "DejaVu Sans,513,-1,5,50,0,0,0,0,0"),
      font_skipped("font of half a point", "DejaVu Sans,0.5,-1,5,50,0,0,0,0,0"),
      font_skipped("font of 3000 pixels", "DejaVu Sans,-1,3000,5,50,0,0,0,0,0"),
      {"font of 512 points", nullptr, settings_file(R"({"app_font": "DejaVu Sans,512,-1,5,50,0,0,0,0,0"})"),
       [](MainWindow& w, const QString&) {
         // Together with the refused 513 above, this fixes 512 as the largest size accepted.
         EXPECT_EQ(QApplication::font().pointSize(), 512);
         EXPECT_EQ(w.font_value_label->text().toStdString(), "DejaVu Sans 512pt");
       }},
      {"DBC file missing", nullptr,
       [](const QString& dir) {
         // Neither the file nor its folder is made, so loading must fail while the setting
         // survives.
         write_bytes(dir + "/config.json",
                     serialize_config({{"dbc_file_path", (dir + "/share/car.dbc").toStdString()}}));
       },
       [](MainWindow& w, const QString& dir) {
         const std::string path = (dir + "/share/car.dbc").toStdString();
         EXPECT_EQ(w.config["dbc_file_path"], path);
         // The start's own saves wrote it back, and so does any later one.
         EXPECT_EQ(load_config(w.config_path).config["dbc_file_path"], path);
         w._save_user_settings();
         EXPECT_EQ(load_config(w.config_path).config["dbc_file_path"], path);
       }},
      {"DBC file just over 128 MiB", nullptr,
       [](const QString& dir) {
         write_bytes(dir + "/huge.dbc", "VERSION \"\"\n");
         // One byte past the limit of 134217728, which is 128 MiB; the added part is a hole and
         // costs no space.
         ASSERT_EQ(
             ::truncate(QFile::encodeName(dir + "/huge.dbc").constData(), DbcRuntime::DBC_MAX_BYTES + 1), 0);
         write_bytes(dir + "/config.json",
                     serialize_config({{"dbc_file_path", (dir + "/huge.dbc").toStdString()}}));
       },
       [](MainWindow& w, const QString& dir) {
         const QString refusal = QStringLiteral("Ошибка загрузки DBC: файл больше предела в 134217728 байт");
         // The bracket before and the newline after pin the text down as one whole message with
         // another line following it.
         EXPECT_TRUE(w.msg_log->toPlainText().contains("] " + refusal + "\n"))
             << w.msg_log->toPlainText().toStdString();
         EXPECT_EQ(w.traffic_window->dbc_summary_label->text(), refusal);
         // Nothing counts as loaded, yet the settings below keep the path that was asked for.
         EXPECT_EQ(w.traffic_window->get_dbc_path(), "");
         EXPECT_EQ(load_config(w.config_path).config["dbc_file_path"], (dir + "/huge.dbc").toStdString());
       }},
      {"syntax error, and its copy cannot be kept", nullptr,
       [=](const QString& dir) {
         settings_file(typo)(dir);
         bad_copy_is_a_folder(dir);
       },
       [=](MainWindow& w, const QString& dir) { settings_left_alone(w, dir, typo); }},
      {"settings file a FIFO, and its copy cannot be kept", nullptr,
       [=](const QString& dir) {
         make_fifo(dir + "/config.json");
         bad_copy_is_a_folder(dir);
       },
       [](MainWindow& w, const QString& dir) { settings_left_alone(w, dir, QByteArray()); }},
      {"event log a FIFO", nullptr, [](const QString& dir) { make_fifo(dir + "/moxtrel.log"); },
       [](MainWindow& w, const QString& dir) {
         // The log must not be replaced by a regular file, and the start line must reach the
         // screen without it.
         EXPECT_TRUE(test::is_fifo(dir + "/moxtrel.log"));
         EXPECT_TRUE(w.msg_log->toPlainText().endsWith("] Приложение запущено"));
       }},
      {"Arabic digits in the system locale", "ar_EG.UTF-8", nullptr, nullptr},
      {"Persian digits in the system locale", "fa_IR.UTF-8", nullptr, nullptr},
  };
}

// Runs one case in this process: a fresh folder, the window built, its checks.
void run_startup_case(const StartupCase& c) {
  QTemporaryDir tmp;
  test::ScopedEnv local{"LOCALAPPDATA", tmp.path().toUtf8()};
  test::ScopedEnv drivers{"TARKVEL_PASSTHRU_DIRS", (tmp.path() + "/no-drivers").toUtf8()};
  const QString dir = tmp.path() + "/TARKVEL_APP";
  QDir().mkpath(dir);
  const QFont saved_font = QApplication::font();
  // The saved font may be any size, but the cases compare with 9 pt, so it is set before the
  // window reads it.
  QApplication::setFont(start_font());
  if (c.before) {
    c.before(dir);
  }
  if (c.locale != nullptr) {
    // The locale is the case's point: it must have reached the program.
    EXPECT_NE(QLocale::system().zeroDigit(), QLatin1Char('0')) << QLocale::system().name().toStdString();
  }
  {
    // Has to exist before the window: opening a FIFO with nobody at the other end blocks, and the
    // start would hang the whole test run.
    test::FifoRescue rescue(dir);
    const auto w = std::make_unique<MainWindow>();
    EXPECT_FALSE(rescue.finish()) << "the start waited on a FIFO";
    // Latin digits in every stamp, on screen and in the file.
    QStringList lines = w->msg_log->toPlainText().split('\n');
    // A FIFO is not a regular file, so the case with one as its log skips this read, which could
    // wait without end.
    if (QFileInfo(w->log_path).isFile()) {
      lines += QString::fromUtf8(read_bytes(w->log_path)).split('\n', Qt::SkipEmptyParts);
    }
    for (const QString& line : lines) {
      EXPECT_TRUE(kLatinStamp.match(line).hasMatch()) << line.toStdString();
    }
    EXPECT_TRUE(w->msg_log->toPlainText().endsWith("] Приложение запущено"));
    if (c.after) {
      c.after(*w, dir);
    }
  }
  // The window is destroyed by now. Style sheet and font belong to the application and would
  // otherwise carry this case's theme or its 512 pt into the next one.
  qApp->setStyleSheet(QString());
  QApplication::setFont(saved_font);
}

// Names the case a child process runs alone.
constexpr char kCaseVariable[] = "TARKVEL_STARTUP_CASE";

// Runs one case in a child process of this test program, under the case's locale.
void run_startup_case_in_child(const StartupCase& c) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kCaseVariable, c.name);
  env.insert("LC_ALL", c.locale);
  QProcess child;
  child.setProcessEnvironment(env);
  // Joins both output streams, so a failure in the child is printed here in full.
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
  // Two minutes at most, so a child that hangs fails this case and does not stall the run.
  ASSERT_TRUE(child.waitForFinished(120000));
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // A filter that matches no test can also end with exit code 0, so this line is the proof that
  // one test did run.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST(StartupCases, WhatHoldsOnceTheWindowIsBuilt) {
  // Empty in a normal run, which goes through the whole table. In a child it names the one case to
  // run, and the others are passed over.
  const QByteArray only = qgetenv(kCaseVariable);
  for (const StartupCase& c : startup_cases()) {
    if (!only.isEmpty()) {
      if (only == c.name) {
        run_startup_case(c);
      }
      continue;
    }
    // Adds the case's name to each failure below, as all cases share one test.
    SCOPED_TRACE(c.name);
    if (c.locale != nullptr) {
      run_startup_case_in_child(c);
    } else {
      run_startup_case(c);
    }
  }
}

}  // namespace
}  // namespace tarkvel
