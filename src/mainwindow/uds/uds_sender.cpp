#include "mainwindow/uds/uds_sender.h"

#include <algorithm>
#include <limits>
#include <thread>

#include "adapter/j2534_abi.h"
#include "mainwindow/uds/isotp.h"

namespace tarkvel {

namespace {
// More than a WAIT limit's worth of frames in one poll is no longer flow control.
constexpr std::size_t MAX_PENDING_FC = 8;
}  // namespace

bool UdsSendLink::offer_flow_control(uint16_t channel_key, uint32_t can_id, const UdsFcInfo& info) {
  {
    std::lock_guard<std::mutex> lock(uds_fc_lock);
    if (!wait_open_ || channel_key != expected_channel_ || !uds_fc_expected_ids ||
        !uds_fc_expected_ids->contains(can_id) || uds_fc_info.size() >= MAX_PENDING_FC) {
      return false;
    }
    uds_fc_info.push_back(info);
  }
  changed_.notify_all();
  return true;
}

void UdsSendLink::open_fc_wait(uint16_t channel_key, std::optional<IdRange> expected_ids) {
  std::lock_guard<std::mutex> lock(uds_fc_lock);
  wait_open_ = true;
  expected_channel_ = channel_key;
  uds_fc_expected_ids = expected_ids;
  uds_fc_info.clear();
}

std::optional<UdsFcInfo> UdsSendLink::wait_fc(int timeout_ms) {
  std::unique_lock<std::mutex> lock(uds_fc_lock);
  changed_.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                    [this] { return !uds_fc_info.empty() || cancelled_; });
  std::optional<UdsFcInfo> taken;
  if (!uds_fc_info.empty() && !cancelled_) {
    taken = uds_fc_info.front();
    uds_fc_info.pop_front();
    if (taken->flow_status == 1) {
      return taken;
    }
  }
  // A frame handed over after the time-out is not used.
  wait_open_ = false;
  uds_fc_expected_ids.reset();
  uds_fc_info.clear();
  return taken;
}

void UdsSendLink::close_fc_wait() {
  std::lock_guard<std::mutex> lock(uds_fc_lock);
  wait_open_ = false;
  uds_fc_expected_ids.reset();
  uds_fc_info.clear();
}

bool UdsSendLink::pause(std::chrono::microseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  {
    std::unique_lock<std::mutex> lock(uds_fc_lock);
    // A sleep overshoots by about a millisecond; sleep only up to the last
    // one and spin the rest.
    const auto sleep_until = deadline - std::chrono::milliseconds(1);
    if (std::chrono::steady_clock::now() < sleep_until) {
      changed_.wait_until(lock, sleep_until, [this] { return cancelled_; });
    }
    if (cancelled_) {
      return false;
    }
  }
  while (std::chrono::steady_clock::now() < deadline) {
    if (cancelled()) {
      return false;
    }
    std::this_thread::yield();
  }
  return !cancelled();
}

void UdsSendLink::cancel() {
  {
    std::lock_guard<std::mutex> lock(uds_fc_lock);
    cancelled_ = true;
  }
  changed_.notify_all();
}

bool UdsSendLink::cancelled() const {
  std::lock_guard<std::mutex> lock(uds_fc_lock);
  return cancelled_;
}

bool UdsSendLink::fc_wait_open() const {
  std::lock_guard<std::mutex> lock(uds_fc_lock);
  return wait_open_;
}

namespace {

class Sender {
 public:
  Sender(uint16_t channel_key, const UdsSendSettings& settings, UdsSendLink& link, const UdsSendIo& io)
      : channel_key_(channel_key), settings_(settings), link_(link), io_(io) {}

  // Writes one frame; false ends the send.
  bool write(const QByteArray& frame) {
    if (link_.cancelled()) {
      return false;
    }
    const std::optional<uint32_t> status = io_.write(frame);
    if (!status) {
      return false;
    }
    if (*status != 0) {
      io_.log(QStringLiteral("UDS ошибка: ") + io_.error_name(*status));
      return false;
    }
    io_.frame_written(frame);
    return true;
  }

  // Writes the frame that asks for flow control and waits for the answer,
  // the wait being open before the write. The resolved (status, bs, stmin)
  // to go on with, or nothing when the send ends.
  std::optional<UdsFcInfo> write_and_await_fc(const QByteArray& frame) {
    link_.open_fc_wait(channel_key_, settings_.expected_ids);
    if (!write(frame)) {
      link_.close_fc_wait();
      return std::nullopt;
    }
    std::optional<UdsFcInfo> fc = link_.wait_fc(settings_.timeout_ms);
    for (int waits = 0; fc && fc->flow_status == 1;) {
      if (++waits > UDS_FC_WAIT_LIMIT) {
        link_.close_fc_wait();
        io_.log(QStringLiteral("UDS: превышен лимит FC WAIT (") + QString::number(UDS_FC_WAIT_LIMIT) +
                QStringLiteral(")."));
        return std::nullopt;
      }
      fc = link_.wait_fc(settings_.timeout_ms);
      if (!fc && !link_.cancelled()) {
        io_.log(QStringLiteral("UDS: таймаут ожидания FC после WAIT."));
        return std::nullopt;
      }
    }
    if (link_.cancelled()) {
      return std::nullopt;
    }
    if (!fc) {
      io_.log(QStringLiteral("UDS: FC не получен, отправка прервана."));
      return std::nullopt;
    }
    if (fc->flow_status == 2) {
      io_.log(QStringLiteral("UDS: передача отклонена (OVFL)."));
      return std::nullopt;
    }
    if (fc->flow_status != 0) {
      io_.log(QStringLiteral("UDS: неверный статус FC (0x") + QString::number(fc->flow_status, 16).toUpper() +
              QStringLiteral("), отправка прервана."));
      return std::nullopt;
    }
    return fc;
  }

  void run(const QByteArray& payload) {
    IsoTpSegmenter segmenter(payload, settings_.pad_enabled, static_cast<uint8_t>(settings_.pad_byte));
    if (!segmenter.valid()) {
      return;
    }
    if (segmenter.single()) {
      write(segmenter.first_frame());
      return;
    }
    std::optional<UdsFcInfo> fc = write_and_await_fc(segmenter.first_frame());
    if (!fc) {
      return;
    }
    int block_size = fc->block_size;
    std::chrono::microseconds delay = isotp_stmin_delay(fc->separation_time);
    int block_count = 0;
    while (segmenter.has_more()) {
      const QByteArray frame = segmenter.next_consecutive_frame();
      const bool block_ends = block_size > 0 && block_count + 1 >= block_size && segmenter.has_more();
      if (block_ends) {
        fc = write_and_await_fc(frame);
        if (!fc) {
          return;
        }
        block_count = 0;
        block_size = fc->block_size;
        delay = isotp_stmin_delay(fc->separation_time);
        // The pause runs from the flow control, which came after the frame.
      } else {
        if (!write(frame)) {
          return;
        }
        if (block_size > 0) {
          ++block_count;
        }
      }
      // Also after the last frame, so the next send keeps the receiver's pace.
      if (delay.count() > 0 && !link_.pause(delay)) {
        return;
      }
    }
  }

 private:
  uint16_t channel_key_;
  const UdsSendSettings& settings_;
  UdsSendLink& link_;
  const UdsSendIo& io_;
};

}  // namespace

std::optional<uint32_t> write_frame_in_tries(const UdsWriteTry& write_try, int timeout_ms) {
  using std::chrono::steady_clock;
  const auto deadline = steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  bool last_write = false;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
    const int64_t bound = last_write ? std::numeric_limits<int64_t>::max() : UDS_WRITE_TRY_MS;
    const uint32_t timeout = timeout_ms <= 0 ? 0 : static_cast<uint32_t>(std::clamp<int64_t>(left, 1, bound));
    const std::optional<DriverWrite> result = write_try(timeout);
    if (!result) {
      return std::nullopt;
    }
    if (result->status != J2534Error::ERR_TIMEOUT || result->count != 0 || timeout == 0 || last_write ||
        steady_clock::now() >= deadline) {
      return result->status;
    }
    // A driver that cannot clear may still hold the frame: no more tries of
    // 50 ms, only one last write with what is left of the time-out.
    last_write = result->clear_status != J2534Error::STATUS_NOERROR;
    // The lock is free now; a waiting reader or a disconnect takes it first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void run_uds_send(uint16_t channel_key, const QByteArray& payload, const UdsSendSettings& settings,
                  UdsSendLink& link, const UdsSendIo& io) {
  Sender(channel_key, settings, link, io).run(payload);
}

}  // namespace tarkvel
