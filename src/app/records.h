// Plain value records shared between subsystems.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarkvel {

// One installed PassThru driver.
struct J2534Device {
  QString name;
  QString dll_path;
  QString vendor;
  QString version;

  // Compares every member; one added to the struct must be added here too, or records differing
  // only in it would count as equal.
  bool operator==(const J2534Device& o) const {
    return name == o.name && dll_path == o.dll_path && vendor == o.vendor && version == o.version;
  }
  bool operator!=(const J2534Device& o) const { return !(*this == o); }
};

// One ISO-TP message being reassembled.
struct IsoTpSession {
  int total_length = 0;
  std::vector<uint8_t> buffer;
  // Starts at 1 because ISO-TP gives the first frame number 0 implicitly, so the first consecutive
  // frame carries 1.
  int next_seq = 1;

  bool operator==(const IsoTpSession& o) const {
    return total_length == o.total_length && buffer == o.buffer && next_seq == o.next_seq;
  }
  bool operator!=(const IsoTpSession& o) const { return !(*this == o); }
};

// A parsed 29-bit J1939 identifier. Immutable once built.
struct J1939CanIdInfo {
  // Const members rule out assignment: a record can be copy-constructed, but replacing one means
  // building a new one.
  const uint32_t can_id;
  const int priority;
  const int reserved;
  const int data_page;
  const int pf;
  const int ps;
  const int sa;
  const uint32_t pgn;
  const QString pdu_format;
  // The two defaults let an initializer list stop after pdu_format. An absent value and a present
  // 0 compare as different.
  const std::optional<int> da = std::nullopt;
  const std::optional<int> ge = std::nullopt;

  bool operator==(const J1939CanIdInfo& o) const {
    return can_id == o.can_id && priority == o.priority && reserved == o.reserved &&
           data_page == o.data_page && pf == o.pf && ps == o.ps && sa == o.sa && pgn == o.pgn &&
           pdu_format == o.pdu_format && da == o.da && ge == o.ge;
  }
  bool operator!=(const J1939CanIdInfo& o) const { return !(*this == o); }
};

}  // namespace tarkvel
