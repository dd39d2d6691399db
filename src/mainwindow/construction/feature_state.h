// Records held by the main window's feature state: what a running trace
// replay, cyclic sending and the diagnostic requests keep between ticks.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

namespace tarkvel {

// One frame of the trace being replayed.
struct TraceEvent {
  int64_t ts_ms = 0;
  uint32_t can_id = 0;
  QByteArray data;
  int row = 0;  // row of the trace table it came from
};

// One row of the cyclic table prepared for a run.
struct CycleItem {
  int row = 0;
  int64_t interval_ms = 0;
  uint32_t can_id = 0;
  QByteArray data;
  int64_t count = 0;
  int64_t next_due = 0;  // time-base ms; 0: not due yet
};

// The UDS addressing as read from the UDS page; an identifier that does not
// parse is absent.
struct UdsConfig {
  QString mode;
  std::optional<uint32_t> phy_tx;
  std::optional<uint32_t> phy_rx;
  std::optional<uint32_t> fun_tx;
  std::optional<std::pair<uint32_t, uint32_t>> fun_rx_range;
  int stmin = 0;
  int bs = 0;
  bool pad_enabled = false;
  int pad_byte = 0;
};

// The flow control received for the running UDS send.
struct UdsFcInfo {
  int flow_status = 0;
  int block_size = 0;
  int separation_time = 0;
};

}  // namespace tarkvel
