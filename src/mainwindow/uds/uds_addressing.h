// The UDS addressing read from the UDS page's texts, and the identifier
// questions the diagnostic code asks of it. No widgets.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "mainwindow/construction/feature_state.h"

namespace tarkvel {

// An inclusive range of identifiers; held as its bounds, never as a list.
struct IdRange {
  uint32_t first = 0;
  uint32_t last = 0;
  bool contains(uint32_t can_id) const { return first <= can_id && can_id <= last; }
  bool operator==(const IdRange& o) const { return first == o.first && last == o.last; }
};

// The texts and states of the UDS page's fields.
struct UdsFieldTexts {
  QString mode;  // item data of the mode selector
  QString phy_tx;
  QString phy_rx;
  QString fun_tx;
  QString fun_rx_start;
  QString fun_rx_end;
  QString stmin;
  QString bs;
  bool pad_enabled = true;
  QString pad_byte;
};

// An identifier literal (0x, 0o, 0b or decimal); only identifiers a CAN frame
// can carry (0..0x1FFFFFFF) read, so nothing sent differs from what is shown.
std::optional<uint32_t> uds_id_literal(const QString& text);
// A decimal 0..255; empty, unreadable or out of range gives 0.
int uds_decimal_byte(const QString& text);
// A byte literal 0..255, else `fallback`.
int uds_byte_literal(const QString& text, int fallback);

UdsConfig read_uds_config(const UdsFieldTexts& fields);

// The physical response identifier or inside the functional range; any mode.
bool uds_is_rx_id(const UdsConfig& config, uint32_t can_id);
// The physical or the functional request identifier; any mode.
bool uds_is_tx_id(const UdsConfig& config, uint32_t can_id);
// Identifiers whose flow control a send accepts: the functional range in
// functional mode when one is set, else the physical response identifier alone.
std::optional<IdRange> uds_expected_rx_ids(const UdsConfig& config);
// Where this program's flow control for a first frame from `resp_id` goes:
// phy_tx for phy_rx, the same offset from phy_tx inside the functional range.
std::optional<uint32_t> uds_fc_tx_id(const UdsConfig& config, uint32_t resp_id);

// The tester-present interval field: the interval, or the status text that
// says why it does not read.
struct TpInterval {
  std::optional<int64_t> ms;
  QString error;
};
TpInterval uds_tp_interval(const QString& text);

}  // namespace tarkvel
