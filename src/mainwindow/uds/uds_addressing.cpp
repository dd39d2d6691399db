/*
 * Turns the texts typed into the UDS page into a UdsConfig and answers questions about identifiers
 * from it. read_uds_config parses each field on its own, and a text that does not read becomes an
 * empty optional or a default, so it reports no error. The identifier questions depend only on the
 * config they are given, and nothing here keeps state between calls. Only uds_tp_interval hands
 * back an error text, which the window shows in its status label.
 */
#include "mainwindow/uds/uds_addressing.h"

#include "adapter/channel_settings.h"

namespace tarkvel {

namespace {

// The largest 29-bit identifier. It is signed and 64 bits wide, so negative and oversized values
// can be compared before anything is narrowed to uint32_t.
constexpr int64_t MAX_CAN_ID = 0x1FFFFFFF;

// A plain decimal: optional sign and digits, nothing else.
std::optional<int64_t> decimal_value(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    return std::nullopt;
  }
  int start = (trimmed[0] == '+' || trimmed[0] == '-') ? 1 : 0;
  if (start == trimmed.size()) {
    return std::nullopt;
  }
  for (int i = start; i < trimmed.size(); ++i) {
    // isDigit also accepts decimal digits of other scripts, such as Arabic-Indic ones; the
    // comparison with '9' leaves only ASCII 0 to 9.
    if (!trimmed[i].isDigit() || trimmed[i].unicode() > '9') {
      return std::nullopt;
    }
  }
  bool ok = false;
  const qlonglong value = trimmed.toLongLong(&ok);
  if (!ok) {
    // Beyond 64 bits: saturates, so range checks refuse it.
    return trimmed[0] == '-' ? INT64_MIN : INT64_MAX;
  }
  return value;
}

}  // namespace

std::optional<uint32_t> uds_id_literal(const QString& text) {
  const std::optional<int64_t> value = parse_int_literal(text);
  if (!value || *value < 0 || *value > MAX_CAN_ID) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(*value);
}

int uds_decimal_byte(const QString& text) {
  if (text.trimmed().isEmpty()) {
    return 0;
  }
  const std::optional<int64_t> value = decimal_value(text);
  return value && *value >= 0 && *value <= 255 ? static_cast<int>(*value) : 0;
}

int uds_byte_literal(const QString& text, int fallback) {
  const std::optional<int64_t> value = parse_int_literal(text);
  return value && *value >= 0 && *value <= 255 ? static_cast<int>(*value) : fallback;
}

UdsConfig read_uds_config(const UdsFieldTexts& fields) {
  UdsConfig config;
  config.mode = fields.mode == QLatin1String("functional") ? fields.mode : QStringLiteral("physical");
  config.phy_tx = uds_id_literal(fields.phy_tx);
  config.phy_rx = uds_id_literal(fields.phy_rx);
  config.fun_tx = uds_id_literal(fields.fun_tx);
  const std::optional<uint32_t> start = uds_id_literal(fields.fun_rx_start);
  const std::optional<uint32_t> end = uds_id_literal(fields.fun_rx_end);
  // A half-filled or reversed pair leaves no range at all: 0x7E8 to 0x7EF is kept, 0x7EF to 0x7E8
  // is dropped.
  if (start && end && *start <= *end) {
    config.fun_rx_range = std::make_pair(*start, *end);
  }
  config.stmin = uds_decimal_byte(fields.stmin);
  config.bs = uds_decimal_byte(fields.bs);
  config.pad_enabled = fields.pad_enabled;
  config.pad_byte = uds_byte_literal(fields.pad_byte, 0);
  return config;
}

bool uds_is_rx_id(const UdsConfig& config, uint32_t can_id) {
  if (config.phy_rx && *config.phy_rx == can_id) {
    return true;
  }
  return config.fun_rx_range && config.fun_rx_range->first <= can_id && can_id <= config.fun_rx_range->second;
}

bool uds_is_tx_id(const UdsConfig& config, uint32_t can_id) {
  return (config.phy_tx && *config.phy_tx == can_id) || (config.fun_tx && *config.fun_tx == can_id);
}

std::optional<IdRange> uds_expected_rx_ids(const UdsConfig& config) {
  if (config.mode == QLatin1String("functional") && config.fun_rx_range) {
    return IdRange{config.fun_rx_range->first, config.fun_rx_range->second};
  }
  if (config.phy_rx) {
    return IdRange{*config.phy_rx, *config.phy_rx};
  }
  // With no identifier to expect, UdsSendLink::offer_flow_control turns every frame away, so a
  // multi-frame send stops after its first frame.
  return std::nullopt;
}

std::optional<uint32_t> uds_fc_tx_id(const UdsConfig& config, uint32_t resp_id) {
  if (config.phy_tx && config.phy_rx && resp_id == *config.phy_rx) {
    return config.phy_tx;
  }
  if (config.fun_rx_range && config.phy_tx && config.fun_rx_range->first <= resp_id &&
      resp_id <= config.fun_rx_range->second) {
    // Without phy_rx there is no base to measure an offset from, so the whole range shares phy_tx.
    if (!config.phy_rx) {
      return config.phy_tx;
    }
    // With phy_tx 0x7E0 and phy_rx 0x7E8, a response from 0x7EA is answered on 0x7E2. Signed
    // 64-bit arithmetic lets resp_id lie below phy_rx without wrapping.
    const int64_t target = int64_t{*config.phy_tx} + (int64_t{resp_id} - int64_t{*config.phy_rx});
    // An offset that leaves the identifier space has nowhere to go.
    if (target < 0 || target > MAX_CAN_ID) {
      return std::nullopt;
    }
    return static_cast<uint32_t>(target);
  }
  return config.phy_tx;
}

TpInterval uds_tp_interval(const QString& text) {
  TpInterval result;
  const QString trimmed = text.trimmed();
  // An empty field counts as 0, so it gets the message that the interval must be > 0, not the one
  // for unreadable text.
  const std::optional<int64_t> value = trimmed.isEmpty() ? std::optional<int64_t>(0) : decimal_value(trimmed);
  if (!value) {
    result.error = QStringLiteral("Неверный интервал Tester Present (мс).");
  } else if (*value <= 0) {
    result.error = QStringLiteral("Интервал Tester Present должен быть > 0.");
  } else if (*value > 2147483647) {
    // A timer holds no longer interval.
    result.error = QStringLiteral("Неверный интервал Tester Present (мс).");
  } else {
    result.ms = *value;
  }
  return result;
}

}  // namespace tarkvel
