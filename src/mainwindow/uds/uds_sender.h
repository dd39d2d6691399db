// The UDS sender: one message over ISO-TP on a thread of its own, following
// the receiver's flow control. It writes through an injected function and
// reports through injected callbacks, so it knows no window and no adapter.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "adapter/j2534_api.h"
#include "mainwindow/construction/feature_state.h"
#include "mainwindow/uds/uds_addressing.h"

namespace tarkvel {

// What a send takes with it from the GUI thread.
struct UdsSendSettings {
  bool pad_enabled = false;
  int pad_byte = 0;
  int timeout_ms = 1000;  // each write and each flow-control wait
  std::optional<IdRange> expected_ids;
  int default_bs = 0;
  int default_stmin = 0;
};

// The hand-over of received flow control to a waiting send, and the cancel
// flag of one connection: disconnect and the window's close cancel it, which
// wakes every wait and pause. One lock guards it all and is never held while
// a send writes.
class UdsSendLink {
 public:
  // GUI thread: hands a received flow-control frame to the waiting send.
  // Accepted only while a wait is open and from an awaited identifier on the
  // send's channel. Frames that come in one poll after a WAIT are kept in
  // order for the waits that follow it; after any other status the wait
  // closes and what else came is dropped.
  bool offer_flow_control(uint16_t channel_key, uint32_t can_id, const UdsFcInfo& info);

  // Sender thread: opens the wait before the frame that asks for flow control
  // is written, then waits for it at most `timeout_ms`. Nothing on time-out
  // or cancel. The wait closes, except after a WAIT, which leaves it open
  // for the next frame.
  void open_fc_wait(uint16_t channel_key, std::optional<IdRange> expected_ids);
  std::optional<UdsFcInfo> wait_fc(int timeout_ms);
  void close_fc_wait();

  // Sleeps `duration` (to the microsecond, on the steady clock); false when
  // cancelled first.
  bool pause(std::chrono::microseconds duration);

  void cancel();
  bool cancelled() const;

  // For tests: whether a flow-control wait is open.
  bool fc_wait_open() const;

 private:
  mutable std::mutex uds_fc_lock;
  std::condition_variable changed_;
  bool cancelled_ = false;
  bool wait_open_ = false;
  uint16_t expected_channel_ = 0;
  std::optional<IdRange> uds_fc_expected_ids;
  std::deque<UdsFcInfo> uds_fc_info;  // handed over, not yet taken
};

// What the sender does to the outside world.
struct UdsSendIo {
  // Writes one frame; the J2534 status, or nothing when the send was
  // cancelled before the write (then nothing was written).
  std::function<std::optional<uint32_t>(const QByteArray& frame)> write;
  // Called after each frame written, in order.
  std::function<void(const QByteArray& frame)> frame_written;
  // One event-log line.
  std::function<void(const QString& text)> log;
  // The name of a J2534 status.
  std::function<QString(uint32_t status)> error_name;
};

constexpr int UDS_FC_WAIT_LIMIT = 3;

// The longest single driver write of a UDS frame. The adapter lock is held
// for one try only, so reception and a disconnect wait that long at most
// however long the send's time-out is, unless the driver refuses to take a
// timed-out try back (see write_frame_in_tries).
constexpr int UDS_WRITE_TRY_MS = 50;

// One driver write of a frame under the adapter lock, bounded by
// `timeout_ms`, as J2534Api::write_msg_taking_back makes it, or nothing when the send
// was cancelled before it (then nothing was written).
using UdsWriteTry = std::function<std::optional<DriverWrite>(uint32_t timeout_ms)>;

// Writes one frame within `timeout_ms` as tries of at most UDS_WRITE_TRY_MS,
// the lock free for a moment between them. A try that timed out with nothing
// sent is made again only when its frame was taken back (the clear
// succeeded), so the frame goes out once. Where the driver refuses the clear,
// the tries end: the rest of `timeout_ms` goes to one last write, which holds
// the lock that long. The status of the last write, or nothing when
// cancelled.
std::optional<uint32_t> write_frame_in_tries(const UdsWriteTry& write_try, int timeout_ms);

// Sends `payload` on `channel_key` to completion, error, flow-control refusal
// or cancel. The payload must be 1 to 4095 bytes.
void run_uds_send(uint16_t channel_key, const QByteArray& payload, const UdsSendSettings& settings,
                  UdsSendLink& link, const UdsSendIo& io);

}  // namespace tarkvel
