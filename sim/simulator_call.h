// Inside the simulated adapter: the call log entry every J2534 call fills, shared by the
// files that define Simulator's J2534 calls.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "simulator.h"

namespace tarkvel::sim {

using E = J2534Error;

inline constexpr size_t LOGGED_MSGS = 16;
inline constexpr size_t LOGGED_BYTES = 64;

// A message record as the call log shows it, at most LOGGED_BYTES of its data.
Json msg_json(const PASSTHRU_MSG& m, bool received);
// A number as the error texts show it.
std::string hex_number(unsigned long v);

// One J2534 call: its arguments and outcome go to the call log, a failure's text to
// PassThruGetLastError.
class Simulator::Call {
 public:
  Call(Simulator& sim, const char* fn, Json args) : sim_(sim), fn_(fn) {
    entry_["seq"] = ++sim_.call_seq_;
    entry_["t_us"] = (now_ns() - sim_.loaded_at_) / US;
    entry_["fn"] = fn;
    entry_["args"] = std::move(args);
  }

  // A failure planted with SimControl "fail": the call does nothing else.
  std::optional<long> forced(unsigned long* count_cell = nullptr) {
    for (FailRule& r : sim_.fail_rules_) {
      if (r.function != fn_) {
        continue;
      }
      ++r.seen;
      if (!r.every && r.seen != r.nth) {
        continue;
      }
      if (r.count && count_cell != nullptr) {
        *count_cell = *r.count;
        out["NumMsgs"] = *r.count;
      }
      entry_["forced"] = true;
      return fail(r.status, "failure planted by SimControl (status " + hex_number(r.status) + ")");
    }
    return std::nullopt;
  }

  // The records a read filled, shown in its entry's "out" as "msgs".
  void received(const PASSTHRU_MSG* msgs, size_t n) {
    std::vector<LoggedRecord>& kept = received_.emplace();
    kept.resize(std::min(n, LOGGED_MSGS));
    for (size_t i = 0; i < kept.size(); ++i) {
      const PASSTHRU_MSG& m = msgs[i];
      LoggedRecord& r = kept[i];
      r.protocol = m.ProtocolID;
      r.rx_status = m.RxStatus;
      r.timestamp = m.Timestamp;
      r.data_size = m.DataSize;
      std::memcpy(r.data.data(), m.Data,
                  std::min<size_t>({m.DataSize, PASSTHRU_MSG_DATA_SIZE, r.data.size()}));
    }
  }

  long ok() { return finish(E::STATUS_NOERROR); }
  // A refusal that leaves the last error text alone.
  long refuse(unsigned long status) { return finish(status); }

  long fail(unsigned long status, const std::string& why) {
    sim_.last_error_ = std::string(fn_) + ": " + why;
    return finish(status);
  }

  Json out = Json::object();

 private:
  long finish(unsigned long status) {
    entry_["result"] = status;
    entry_["out"] = std::move(out);
    sim_.calls_.push_back(LoggedCall{std::move(entry_), std::move(received_)});
    while (sim_.calls_.size() > CALL_LOG_ENTRIES) {
      sim_.calls_.pop_front();
      ++sim_.calls_dropped_;
    }
    return static_cast<long>(status);
  }

  Simulator& sim_;
  const char* fn_;
  Json entry_ = Json::object();
  std::optional<std::vector<LoggedRecord>> received_;
};

}  // namespace tarkvel::sim
