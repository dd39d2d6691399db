// Drives the real program through a running-log soak when preloaded into it
// (LD_PRELOAD): connects, switches grouping off, starts recording into
// TARKVEL_SOAK_TRACE, prints once a second the seconds since the connect, the
// virtual and resident size, the rows the traffic views hold and every new
// status text, presses "Очистить все" at TARKVEL_SOAK_CLEAR_AT seconds (when
// set), and closes the window after TARKVEL_SOAK_SECONDS (default 180).
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

template <typename T>
T* widget_with_text(const QString& text) {
  for (QWidget* w : QApplication::allWidgets()) {
    if (auto* typed = qobject_cast<T*>(w); typed != nullptr && typed->text() == text) {
      return typed;
    }
  }
  return nullptr;
}

QWidget* widget_of_class(const char* name) {
  for (QWidget* w : QApplication::allWidgets()) {
    if (qstrcmp(w->metaObject()->className(), name) == 0) {
      return w;
    }
  }
  return nullptr;
}

// VmSize and VmRSS of /proc/self/status, in MiB.
std::pair<long, long> sizes_mib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long size = 0;
  long rss = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> size;
    } else if (key == "VmRSS:") {
      status >> rss;
    }
  }
  return {size / 1024, rss / 1024};
}

// The rows the three traffic views hold together (two per frame: the all-traffic
// view and the channel's own).
int traffic_rows_held() {
  int rows = 0;
  for (QWidget* w : QApplication::allWidgets()) {
    auto* view = qobject_cast<QTableView*>(w);
    if (view != nullptr && view->model() != nullptr &&
        qstrcmp(view->model()->metaObject()->className(), "tarkvel::TrafficTableModel") == 0) {
      rows += view->model()->rowCount();
    }
  }
  return rows;
}

void start() {
  const int seconds = qEnvironmentVariableIsSet("TARKVEL_SOAK_SECONDS")
                          ? qEnvironmentVariableIntValue("TARKVEL_SOAK_SECONDS")
                          : 180;
  const int clear_at = qEnvironmentVariableIsSet("TARKVEL_SOAK_CLEAR_AT")
                           ? qEnvironmentVariableIntValue("TARKVEL_SOAK_CLEAR_AT")
                           : -1;
  const QString trace = qEnvironmentVariable("TARKVEL_SOAK_TRACE", QStringLiteral("/tmp/soak.trc"));
  auto* timer = new QTimer(qApp);
  auto* since_connect = new QElapsedTimer;
  auto* last_status = new QString;
  QObject::connect(timer, &QTimer::timeout, [=, tick = 0, cleared = false]() mutable {
    ++tick;
    if (tick == 2) {
      if (QPushButton* connect = widget_with_text<QPushButton>(QStringLiteral("Подключиться"))) {
        connect->click();
        since_connect->start();
      }
    } else if (tick == 3) {
      QCheckBox* grouped = widget_with_text<QCheckBox>(QStringLiteral("Группировать по ID"));
      if (grouped != nullptr && grouped->isChecked()) {
        grouped->click();
      }
    } else if (tick == 4) {
      // The save dialog runs its own loop: answered from a timer of its own.
      auto* answer = new QTimer(qApp);
      QObject::connect(answer, &QTimer::timeout, [answer, trace] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog != nullptr && dialog->isVisible()) {
            answer->stop();
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(trace);
            QDialogButtonBox* buttons = dialog->findChild<QDialogButtonBox*>();
            for (QAbstractButton* b : buttons->buttons()) {
              if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) {
                b->click();
              }
            }
          }
        }
      });
      answer->start(300);
      if (QPushButton* record = widget_with_text<QPushButton>(QStringLiteral("Начать запись CAN"))) {
        record->click();
      }
    }
    if (!since_connect->isValid()) {
      return;
    }
    const auto [size, rss] = sizes_mib();
    const qint64 t = since_connect->elapsed() / 1000;
    std::fprintf(stderr, "soak t=%llds vmsize=%ldMiB rss=%ldMiB rows=%d\n", static_cast<long long>(t), size,
                 rss, traffic_rows_held());
    if (auto* status = qobject_cast<QLabel*>(widget_of_class("tarkvel::StatusLabel"));
        status != nullptr && status->text() != *last_status) {
      *last_status = status->text();
      std::fprintf(stderr, "soak t=%llds status: %s\n", static_cast<long long>(t), qPrintable(*last_status));
    }
    if (clear_at >= 0 && t >= clear_at && !cleared) {
      cleared = true;
      if (QPushButton* clear = widget_with_text<QPushButton>(QStringLiteral("Очистить все"))) {
        std::fprintf(stderr, "soak t=%llds clear\n", static_cast<long long>(t));
        clear->click();
      }
    }
    if (t >= seconds) {
      std::fprintf(stderr, "soak done after %llds\n", static_cast<long long>(t));
      timer->stop();
      for (QWidget* w : QApplication::topLevelWidgets()) {
        w->close();
      }
    }
  });
  timer->start(1000);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
