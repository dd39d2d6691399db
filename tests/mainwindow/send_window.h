// The main window's sending against the simulated adapter, on test clocks.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

#include "mainwindow/sim_window.h"

namespace tarkvel::test {

inline QByteArray bytes(const char* hex) {
  return QByteArray::fromHex(hex);
}

inline QByteArray msg_data(const PASSTHRU_MSG& msg, int n) {
  return QByteArray(reinterpret_cast<const char*>(msg.Data), n);
}

// The time base reads `base_now`, the reception's clock `rx_now`.
class SendWindow : public SimWindow {
 protected:
  void SetUp() override {
    SimWindow::SetUp();
    composer_as_built();
    w->time_base_clock = [this] { return base_now; };
    w->rx_clock = [this] { return rx_now; };
  }

  // Connects quietly, 11-bit unless `flags` says otherwise, and holds reception.
  void connect_held(const char* pin_mode = J2534_PIN_MODE_BOTH, const char* flags = "0x00") {
    w->j2534_flags_edit->setText(QString::fromLatin1(flags));
    connect_quiet(pin_mode, J2534_BRIDGE_OFF);
    hold();
  }

  // The PassThruWriteMsgs calls since the last look.
  Json writes() {
    Json out = Json::array();
    for (const auto& c : sim.calls()) {
      if (c["fn"] == "PassThruWriteMsgs") {
        out.push_back(c);
      }
    }
    return out;
  }

  // The requests table after a flush, as "DIR ID DLC DATA".
  QStringList request_rows() {
    w->traffic_window->_flush_pending();
    QStringList out;
    QTableWidget* t = w->traffic_window->request_table;
    for (int r = 0; r < t->rowCount(); ++r) {
      QStringList cells;
      for (int c : {1, 2, 3, 4}) {
        cells << (t->item(r, c) != nullptr ? t->item(r, c)->text() : QString());
      }
      out << cells.join(' ');
    }
    return out;
  }

  // The frames the window's channels put on a bus, as "ID DATA".
  QStringList sent_frames(const char* bus) {
    QStringList out;
    for (const QString& f : bus_frames(bus)) {
      if (f.endsWith(" channel")) {
        out << f.left(f.size() - 8);
      }
    }
    return out;
  }

  void clear_bus() { sim.control({{"cmd", "bus"}, {"clear", true}}); }

  void fail_next(const char* function, uint32_t status, int count = 0) {
    sim.control({{"cmd", "fail"}, {"function", function}, {"status", status}, {"count", count}});
  }

  int64_t base_now = 1000;
};

}  // namespace tarkvel::test
