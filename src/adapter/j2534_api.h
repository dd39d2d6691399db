// The wrapper around one loaded PassThru driver library.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "adapter/j2534_abi.h"

namespace tarkvel {

// The library could not be loaded or lacks a required export.
class J2534LoadError : public std::runtime_error {
 public:
  explicit J2534LoadError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// A call into the driver did not return normally.
class J2534DriverFault : public std::runtime_error {
 public:
  explicit J2534DriverFault(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// A driver write's outcome: its status and the messages it wrote, both as
// the driver returned them, and the status of the CLEAR_TX_BUFFER that
// followed a write that timed out with messages unsent (none otherwise).
struct DriverWrite {
  uint32_t status = 0;
  uint32_t count = 0;
  std::optional<uint32_t> clear_status;
};

// Operations return the driver's status code exactly as returned, alone or
// first with the values the driver handed back; only a load failure, a
// missing export or a driver fault throws. No lock is taken here beyond the
// one that keeps `last_error_text` whole between threads.
class J2534Api {
 public:
  // Loads `dll_path` unchanged and binds the exports; throws J2534LoadError.
  explicit J2534Api(const QString& dll_path);
  J2534Api(const J2534Api&) = delete;
  J2534Api& operator=(const J2534Api&) = delete;

  const QString dll_path;

  std::pair<uint32_t, uint32_t> open();
  uint32_t close(uint32_t device_id);
  std::pair<uint32_t, uint32_t> connect(uint32_t device_id, uint32_t protocol_id, uint32_t flags,
                                        uint32_t baud);
  uint32_t disconnect(uint32_t channel_id);
  uint32_t ioctl(uint32_t channel_id, uint32_t ioctl_id, void* input_ptr = nullptr,
                 void* output_ptr = nullptr);
  uint32_t set_channel_pins(uint32_t channel_id, uint32_t pin_value);
  // Status, firmware, DLL and API version texts.
  std::tuple<uint32_t, QString, QString, QString> read_version(uint32_t device_id);
  std::pair<uint32_t, uint32_t> write_msg(uint32_t channel_id, PASSTHRU_MSG* msg_ptr, uint32_t num_msgs,
                                          uint32_t timeout_ms);
  // As write_msg, and a write that times out with messages unsent is
  // followed at once by CLEAR_TX_BUFFER on the channel: a driver may keep
  // such messages and send them later (SAE J2534-1 allows it), so what is
  // reported as not sent must be taken back before it can reach the bus.
  // The caller holds the adapter lock over both calls.
  DriverWrite write_msg_taking_back(uint32_t channel_id, PASSTHRU_MSG* msg_ptr, uint32_t num_msgs,
                                    uint32_t timeout_ms);
  // Reads at most `num_msgs` messages into the `num_msgs` records at
  // `msg_ptr`; the count is whatever the driver leaves in its cell, which
  // starts at `num_msgs`.
  std::pair<uint32_t, uint32_t> read_msg(uint32_t channel_id, PASSTHRU_MSG* msg_ptr, uint32_t num_msgs,
                                         uint32_t timeout_ms);
  std::pair<uint32_t, uint32_t> start_msg_filter(uint32_t channel_id, uint32_t filter_type,
                                                 PASSTHRU_MSG* mask_ptr, PASSTHRU_MSG* pattern_ptr,
                                                 PASSTHRU_MSG* flow_ptr);
  uint32_t stop_msg_filter(uint32_t channel_id, uint32_t filter_id);
  // The driver's description of its last failure, "" without PassThruGetLastError.
  QString get_last_error_text();

  // The driver's text of the latest failed call, "" after a success. Read and
  // written from several threads; each read gets one whole text.
  QString last_error_text() const;
  void set_last_error_text(const QString& text);

  bool has_get_last_error() const { return PassThruGetLastError != nullptr; }

  // Test seam: called with the export's name before every driver call; when
  // it returns true the call is treated as a fault inside the driver and the
  // operation throws J2534DriverFault without calling the driver.
  using FaultSeam = std::function<bool(const char* export_name)>;
  void set_fault_seam(FaultSeam seam);

 private:
  void* dll = nullptr;
  PassThruOpenFn PassThruOpen = nullptr;
  PassThruCloseFn PassThruClose = nullptr;
  PassThruConnectFn PassThruConnect = nullptr;
  PassThruReadVersionFn PassThruReadVersion = nullptr;
  PassThruWriteMsgsFn PassThruWriteMsgs = nullptr;
  PassThruReadMsgsFn PassThruReadMsgs = nullptr;
  PassThruStartMsgFilterFn PassThruStartMsgFilter = nullptr;
  PassThruStopMsgFilterFn PassThruStopMsgFilter = nullptr;
  PassThruDisconnectFn PassThruDisconnect = nullptr;
  PassThruIoctlFn PassThruIoctl = nullptr;
  PassThruGetLastErrorFn PassThruGetLastError = nullptr;

  mutable std::mutex text_mutex_;
  QString last_error_text_;
  std::mutex seam_mutex_;
  std::shared_ptr<const FaultSeam> fault_seam_;

  void _bind_functions();
  uint32_t _remember_last_error(uint32_t result);
  void check_fault(const char* export_name);
};

// The one place a wrapper is made; throws as the constructor does.
std::shared_ptr<J2534Api> create_j2534_api(const QString& dll_path);

// A driver text buffer up to its first zero byte (or its end), decoded as
// UTF-8 with every invalid sequence dropped.
QString j2534_text_from_buffer(const char* buffer, std::size_t size);

}  // namespace tarkvel
