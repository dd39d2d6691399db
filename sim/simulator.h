// The state of the simulated adapter and the J2534 calls on it. One object per loaded
// library, never destroyed; one mutex guards all of it, and one thread per open device
// moves the simulation along in time. The calls are in simulator.cpp, the buses in time
// in bus_engine.cpp, SimControl in control.cpp.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapter/j2534_abi.h"
#include "json_util.h"
#include "node.h"
#include "node_schedule.h"
#include "scenario.h"
#include "sim_types.h"
#include "traffic_nodes.h"

namespace tarkvel::sim {

constexpr size_t RX_BUFFER_FRAMES = 10000;
constexpr size_t TX_QUEUE_FRAMES = 10000;
constexpr size_t FILTERS_PER_CHANNEL = 10;
constexpr size_t CALL_LOG_ENTRIES = 20000;
constexpr size_t BUS_LOG_ENTRIES = 50000;

struct Filter {
  unsigned long id = 0;
  unsigned long type = 0;
  std::vector<uint8_t> mask;
  std::vector<uint8_t> pattern;
};

struct RxEntry {
  CanFrame frame;
  unsigned long rx_status = 0;
  Nanos t = 0;
};

struct Channel {
  unsigned long id = 0;
  uint64_t serial = 0;
  unsigned long protocol = 0;
  unsigned long flags = 0;
  uint32_t bitrate = 0;
  int bus = -1;  // -1: a pin-switched channel whose pins are not selected yet
  bool loopback = false;
  bool closed = false;
  bool overflow = false;
  std::vector<Filter> filters;
  std::deque<RxEntry> rx;
  std::deque<TxItem> tx;
};

struct InFlight {
  TxItem item;
  Nanos start = 0;
  Nanos end = 0;
  uint64_t source = 0;
};

struct BusLogEntry {
  Nanos t = 0;
  CanFrame frame;
  uint32_t bitrate = 0;
  std::string source;
};

struct BusState {
  std::optional<InFlight> current;
  Nanos free_at = 0;
  Nanos channels_held_until = 0;  // no node acknowledges the channels' frames before then
  std::deque<BusLogEntry> log;
  uint64_t log_dropped = 0;
};

// A received record as the call log keeps it, at most the 12 bytes a CAN
// frame takes: its JSON is made only when the log is asked for, so a read
// under the simulator's lock costs a copy, not a document per message.
struct LoggedRecord {
  unsigned long protocol = 0;
  unsigned long rx_status = 0;
  unsigned long timestamp = 0;
  unsigned long data_size = 0;
  std::array<uint8_t, 12> data{};
};

struct LoggedCall {
  Json entry;
  std::optional<std::vector<LoggedRecord>> received;  // a read's records, the log's out.msgs
};

struct FailRule {
  std::string function;
  unsigned long status = 0;
  uint64_t nth = 1;
  bool every = false;
  std::optional<unsigned long> count;
  uint64_t seen = 0;
};

// Shared by the buses in time and the J2534 calls: whether a channel connected with
// `flags` takes frames of this identifier kind, and a frame's bytes as J2534 carries it.
bool accepts_kind(unsigned long flags, bool ext);
std::array<uint8_t, 12> wire_bytes(const CanFrame& f);

class Simulator : public NodeHost {
 public:
  static Simulator& instance();

  long open(void* name, unsigned long* device_id);
  long close(unsigned long device_id);
  long connect(unsigned long device_id, unsigned long protocol, unsigned long flags, unsigned long baud,
               unsigned long* channel_id);
  long disconnect(unsigned long channel_id);
  long read_msgs(unsigned long channel_id, PASSTHRU_MSG* msgs, unsigned long* num, unsigned long timeout);
  long write_msgs(unsigned long channel_id, PASSTHRU_MSG* msgs, unsigned long* num, unsigned long timeout);
  long start_filter(unsigned long channel_id, unsigned long type, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                    PASSTHRU_MSG* flow, unsigned long* filter_id);
  long stop_filter(unsigned long channel_id, unsigned long filter_id);
  long ioctl(unsigned long channel_id, unsigned long ioctl_id, void* input, void* output);
  long read_version(unsigned long device_id, char* firmware, char* dll, char* api);
  long get_last_error(char* text);
  long control(const char* json_in, char* out, unsigned long out_len);

  // A call log entry as SimControl "calls" shows it.
  static Json call_json(const LoggedCall& call);

  uint32_t node_bitrate(int bus) const override;
  uint64_t next_seq() override { return ++seq_; }
  uint64_t next_serial() override { return ++serial_; }

 private:
  class Call;
  struct Generation {
    bool stop = false;
  };
  struct Answer {
    Json body;
    bool error = false;
    std::function<void()> commit;  // runs only once the answer has reached the caller
    // When set, makes the body after the lock is let go: a long answer then
    // never stops the buses and the channels' calls meanwhile.
    std::function<Json()> build;
  };

  Simulator();
  void run(std::shared_ptr<Generation> gen);

  // Simulation in time.
  void advance(Nanos now);
  Nanos next_event_time();
  Nanos bus_next_event(int bus);
  bool bus_step(int bus, Nanos t);
  void complete(int bus);
  // After nodes were made or dropped: the schedule takes them all again, in their order.
  void reschedule_nodes();

  // Device and channels.
  std::shared_ptr<Channel> find_channel(unsigned long id) const;
  void build_nodes(Nanos t);
  void start_scenario_holds(Nanos t);
  std::unique_ptr<std::thread> shutdown_device();
  unsigned long set_config(Channel& ch, const SCONFIG& p, std::string& why);
  unsigned long get_config(const Channel& ch, SCONFIG& p, std::string& why) const;
  void withdraw(Channel& ch, const std::shared_ptr<WriteTicket>& ticket);
  unsigned long timestamp_us(Nanos t) const;

  // SimControl.
  Answer run_command(const Json& cmd);
  Answer cmd_reset(std::unique_ptr<std::thread>& stopped);
  Answer cmd_ids(const Json& cmd);
  Answer cmd_inject(const Json& cmd);
  Answer cmd_fail(const Json& cmd);
  Answer cmd_texts(const Json& cmd);
  Answer cmd_calls(const Json& cmd);
  Answer cmd_bus(const Json& cmd);
  Answer cmd_scenario(const Json& cmd);
  Answer cmd_write_timeout(const Json& cmd);
  Answer cmd_no_ack(const Json& cmd);
  void reset_state();
  void load_scenario_from_environment();

  std::mutex m_;
  std::condition_variable wake_;      // the simulation thread: something new to schedule
  std::condition_variable progress_;  // callers: frames reached the bus or a buffer

  uint64_t seq_ = 0;
  uint64_t serial_ = 0;
  const Nanos loaded_at_;

  // Device.
  bool device_open_ = false;
  unsigned long device_id_ = 0;
  Nanos t0_ = 0;
  unsigned long first_device_id_ = 1;
  unsigned long first_channel_id_ = 2;
  unsigned long next_channel_id_ = 2;
  unsigned long next_filter_id_ = 1;
  std::vector<std::shared_ptr<Channel>> channels_;  // in connect order
  std::array<BusState, BUS_COUNT> buses_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::array<std::unique_ptr<InjectNode>, BUS_COUNT> injectors_;
  NodeSchedule schedule_;  // nodes_, then injectors_
  std::shared_ptr<Generation> generation_;
  std::unique_ptr<std::thread> thread_;

  // Scenario.
  Scenario scenario_;
  std::string scenario_error_;
  WriteTimeout write_timeout_ = WriteTimeout::TakeBack;  // the scenario's until SimControl changes it

  // Texts and failures.
  std::vector<uint8_t> firmware_text_;
  std::vector<uint8_t> dll_text_;
  std::vector<uint8_t> api_text_;
  std::optional<std::vector<uint8_t>> last_error_override_;
  std::string last_error_;
  std::vector<FailRule> fail_rules_;

  // Call log.
  std::deque<LoggedCall> calls_;
  uint64_t call_seq_ = 0;
  uint64_t calls_dropped_ = 0;
};

}  // namespace tarkvel::sim
