// Pictures of the traffic window, one PNG per theme: live frames of several
// identifiers on both channels, grouped, with a J1939 row selected; and its
// trace page during a replay.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/qt_translation.h"
#include "decode/frame_text.h"
#include "decode/j1939.h"
#include "main_window_pictures.h"
#include "shell/style_sheets.h"
#include "traffic/trace_rows.h"
#include "traffic/traffic_window.h"

// Takes a set of pictures and turns their outcome into an exit status. main hands the output
// folder to run, which builds a fresh traffic window for each theme, fills it with fixed frames,
// selects a row and grabs it, then loads a trace into the same window and grabs that too. The
// picture functions shared with the other sources follow, writing to the same folder. A picture
// that cannot be written adds to one failure count instead of stopping the run.
extern "C" const char* __asan_default_options() {  // NOLINT: sanitizer hook
  // The X and font libraries keep allocations until exit; they are not leaks of ours.
  return "detect_leaks=0";
}

namespace tarkvel {
namespace {

// One frame to show. It carries no flag for extended identifiers: feed derives that from the value
// of can_id.
struct Frame {
  uint16_t channel;
  QString dir;
  uint32_t can_id;
  QByteArray payload;
};

// Takes ints so that literals above 0x7F need no cast in the braces; the cast to char keeps the
// low eight bits, so 0xFF stays the byte FF.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) {
    out.append(static_cast<char>(v));
  }
  return out;
}

// Sends seven frames twice and then one request row. Stamps start at 1200 and step by 37, so the
// second round begins at 1459 and its last frame has 1681.
void feed(TrafficWindow& window) {
  const std::vector<Frame> frames = {
      {J2534_PIN_CAN_06_14, "RX", 0x18FEF100, bytes({0xFF, 0x20, 0x1C, 0x00, 0x00, 0x00, 0x00, 0xFF})},
      {J2534_PIN_CAN_06_14, "RX", 0x0CF00400, bytes({0xF0, 0x7D, 0x7D, 0x40, 0x1F, 0x00, 0xF0, 0x7D})},
      {J2534_PIN_CAN_06_14, "RX", 0x18FEEE00, bytes({0x5A, 0x4B, 0x20, 0x4E, 0xFF, 0xFF, 0x3C, 0xFF})},
      {J2534_PIN_CAN_06_14, "TX", 0x18EAFFF9, bytes({0x00, 0xEE, 0x00})},
      {J2534_PIN_CAN_03_11, "TX", 0x7E0, bytes({0x02, 0x10, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00})},
      {J2534_PIN_CAN_03_11, "RX", 0x7E8, bytes({0x06, 0x50, 0x03, 0x00, 0x32, 0x01, 0xF4, 0xAA})},
      {J2534_PIN_CAN_03_11, "RX", 0x3B3, bytes({0x41, 0x42, 0x43})},
  };
  int64_t time = 1200;
  auto dir_text = [](const Frame& f) {
    return f.dir + (f.channel == J2534_PIN_CAN_06_14 ? QStringLiteral("[6/14]") : QStringLiteral("[3/11]"));
  };
  // Two rounds, the second with some bytes changed, so the highlight shows.
  for (int round = 0; round < 2; ++round) {
    for (const Frame& f : frames) {
      // A copy, so the change below leaves `frames` as it was.
      QByteArray payload = f.payload;
      // The size check covers the writes to bytes 1 and 2. In the second round 0x0CF00400 goes
      // from 7D 7D to 80 7E and 0x18FEF100 from 20 1C to 23 1D; the other frames repeat unchanged.
      if (round == 1 && payload.size() > 2 && (f.can_id == 0x0CF00400 || f.can_id == 0x18FEF100)) {
        payload[1] = static_cast<char>(payload[1] + 3);
        payload[2] = static_cast<char>(payload[2] + 1);
      }
      // An identifier above 0x7FF does not fit in 11 bits and is passed as extended: 0x7E8 gives
      // false, 0x18FEF100 gives true.
      const QStringList cols =
          _format_can_columns(_format_trace_time(time, QStringLiteral("ms")), dir_text(f), f.can_id, payload,
                              f.can_id > 0x7FF, window.build_dbc_brief(f.can_id, payload));
      window.append_traffic(cols, std::nullopt, f.channel);
      time += 37;
    }
    // Flushing inside the loop keeps the first payloads and the changed ones in separate batches.
    window._flush_pending();
  }
  window.append_request(_format_can_columns(QStringLiteral("1500"), QStringLiteral("TX[3/11]"), 0x7E0,
                                            bytes({0x02, 0x10, 0x03}), false, QString()));
  window._flush_pending();
}

// A trace on the trace page with a replay under way: its event rows count,
// the row of the frame sent last is selected.
void show_trace(TrafficWindow& window) {
  const std::vector<Frame> frames = {
      {J2534_PIN_CAN_06_14, "TX", 0x7E0, bytes({0x02, 0x10, 0x03})},
      {J2534_PIN_CAN_06_14, "RX", 0x7E8, bytes({0x06, 0x50, 0x03, 0x00, 0x32, 0x01, 0xF4, 0xAA})},
      {J2534_PIN_CAN_06_14, "TX", 0x18EAFFF9, bytes({0x00, 0xEE, 0x00})},
      {J2534_PIN_CAN_06_14, "RX", 0x18FEF100, bytes({0xFF, 0x20, 0x1C, 0x00, 0x00, 0x00, 0x00, 0xFF})},
      {J2534_PIN_CAN_06_14, "TX", 0x3B3, bytes({0x41, 0x42, 0x43})},
      {J2534_PIN_CAN_06_14, "RX", 0x7E8, bytes({0x03, 0x7F, 0x10, 0x78})},
  };
  // Rows and indices grow in step, one entry each per frame.
  TraceRows rows;
  std::vector<std::optional<int>> indices;
  int64_t time = 61250;
  for (const Frame& f : frames) {
    rows.append_frame(time, f.dir, f.can_id, f.payload, QStringLiteral("hms"), false);
    // The size is read before the push, so it equals the row just appended. The six frames give 0,
    // none, 2, none, 4, none: only sent frames take part in the replay.
    indices.push_back(f.dir == QLatin1String("TX") ? std::optional<int>(static_cast<int>(indices.size()))
                                                   : std::nullopt);
    time += 125;
  }
  // `rows` is moved from here and must not be used afterwards.
  window.set_trace_rows(std::move(rows), indices, true);
  window.tabs->setCurrentWidget(window.trace_table);
  // These numbers are the TX entries of `indices`. Events 0 and 2 are marked twice and 4 once, and
  // 2 comes last.
  for (const int sent : {0, 2, 4, 0, 2}) {
    window.mark_trace_replay_event(sent);
  }
}

// Selects the first row whose column 2 equals the text exactly; without a match the selection
// stays as it is.
void select_row(TrafficWindow& window, const QString& id_text) {
  for (int row = 0; row < window.traffic_table_model->rowCount(); ++row) {
    if (window.traffic_table_model->text_at(row, 2) == id_text) {
      TrafficWindow::_table_set_current_row(window.traffic_table, row);
      return;
    }
  }
}

int run(const QString& out_dir) {
  // mkpath also creates missing parents and succeeds when the folder already exists.
  if (!QDir().mkpath(out_dir)) {
    std::fprintf(stderr, "cannot create %s\n", qPrintable(out_dir));
    return 1;
  }
  // Each theme is paired with a recording flag and a replay status, so the three pictures also
  // cover three different states.
  const std::vector<std::pair<QString, std::pair<bool, QString>>> themes = {
      {QStringLiteral("classic"), {false, QStringLiteral("IDLE")}},
      {QStringLiteral("light"), {true, QStringLiteral("RUNNING")}},
      {QStringLiteral("dark"), {true, QStringLiteral("PAUSED")}},
  };
  int failures = 0;
  for (const auto& [theme, state] : themes) {
    TrafficWindow window;
    window.j1939_pgn_names = load_j1939_pgn_map(QStringLiteral(TARKVEL_RESOURCES_DIR "/j1939_pgn_map.json"));
    // Loaded before feed, which asks for the DBC text of each frame while building its columns.
    window.load_dbc_file(QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/j1939.dbc"), false);
    window.set_traffic_enabled(true);
    window.set_connection_active(true);
    // The application sheet of the theme, as the main window's theme switch sets it.
    qApp->setStyleSheet(theme == QLatin1String("light")  ? get_light_stylesheet()
                        : theme == QLatin1String("dark") ? get_dark_stylesheet()
                                                         : QString());
    window.set_ui_theme(theme);
    window.set_recording(state.first);
    window.set_replay_status(state.second);
    window.resize(1100, 720);
    window.show();
    QApplication::processEvents();
    window._resume_ui();  // showing moved the window
    feed(window);
    // Needs the rows that feed has flushed into the table.
    select_row(window, QStringLiteral("18FEF100"));
    QApplication::processEvents();
    const QString path = QDir(out_dir).filePath(QStringLiteral("traffic_window_%1.png").arg(theme));
    if (!window.grab().save(path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      ++failures;
    }
    // Comes after the first grab because it switches the window to the trace page.
    show_trace(window);
    QApplication::processEvents();
    const QString trace_path =
        QDir(out_dir).filePath(QStringLiteral("traffic_window_%1_trace_page.png").arg(theme));
    if (!window.grab().save(trace_path)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(trace_path));
      ++failures;
    }
  }
  // The sheet belongs to the application, not the window, so the dark one would otherwise carry
  // over into the pictures below.
  qApp->setStyleSheet(QString());
  failures += picture_first_start(out_dir);
  failures += picture_main_window(out_dir);
  failures += picture_main_window_pages(out_dir);
  failures += picture_shell(out_dir);
  // The count is reduced to 0 or 1 because some platforms keep only the low eight bits of an exit
  // status, where 256 failures would read as success.
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tarkvel

int main(int argc, char** argv) {
  // Built before the argument count is checked: QApplication takes argc by reference and removes
  // the options it handles itself, such as -platform.
  QApplication app(argc, argv);
  tarkvel::install_qt_translation(app);  // as the program does
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarkvel_screenshot OUTPUT_FOLDER\n");
    // Status 2 marks wrong usage, apart from 1 for a failed run.
    return 2;
  }
  try {
    return tarkvel::run(QString::fromLocal8Bit(argv[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarkvel_screenshot: %s\n", e.what());
    return 1;
  }
}
