/*
 * Loads a driver library, binds its exports to typed pointers and turns each call into a 32-bit
 * status with the values the driver handed back. A driver operation first passes the fault seam,
 * then calls the export, then records the driver's error text according to the status. The
 * constructor must finish binding before anything can be called, and it throws when a required
 * export is missing. The kept error text and the seam are shared between threads, each under its
 * own mutex; the driver calls themselves are not serialised here.
 */
#include "adapter/j2534_api.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/shared_library.h"

namespace tarkvel {

namespace {

// PassThruReadVersion is given no buffer sizes, so each buffer must hold the longest text the
// interface allows, 80 bytes.
constexpr std::size_t kVersionBufferSize = 80;
constexpr std::size_t kLastErrorBufferSize = 512;

// Where `long` has 64 bits only the low 32 are kept, so a status compares equal to the J2534Error
// constants on every platform; -1 becomes 0xFFFFFFFF.
uint32_t status_of(long result) {
  return static_cast<uint32_t>(static_cast<unsigned long>(result));
}

uint32_t cell_value(unsigned long cell) {
  return static_cast<uint32_t>(cell);
}

// `Fn` alone decides how the export will be called; nothing compares it with the library's real
// signature. A missing optional export gives null, which the caller must test for.
template <typename Fn>
Fn bind_export(void* handle, const char* name, bool required, const QString& dll_path) {
  const SharedSymbolResult symbol = resolve_shared_symbol(handle, name);
  if (symbol.address == nullptr) {
    if (required) {
      throw J2534LoadError(
          QStringLiteral("В библиотеке %1 нет функции %2").arg(dll_path, QLatin1String(name)));
    }
    return nullptr;
  }
  Fn fn = nullptr;
  static_assert(sizeof(fn) == sizeof(symbol.address), "function and object pointers differ in size");
  // Copies the address bit by bit, since C++ does not promise a cast from an object pointer to a
  // function pointer.
  std::memcpy(&fn, &symbol.address, sizeof(fn));
  return fn;
}

// Length of the UTF-8 sequence starting with `lead`, 0 for a byte that
// cannot start one; `low`/`high` bound the first continuation byte.
int utf8_sequence(unsigned char lead, unsigned char& low, unsigned char& high) {
  low = 0x80;
  high = 0xBF;
  if (lead < 0x80)
    return 1;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF)
    return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // A smaller second byte would be an overlong form of a character that fits in two bytes.
    if (lead == 0xE0)
      low = 0xA0;
    // After 0xED, second bytes from 0xA0 up would encode the surrogates U+D800 to U+DFFF, which
    // UTF-8 forbids.
    if (lead == 0xED)
      high = 0x9F;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // The bounds after 0xF0 and 0xF4 keep four-byte sequences within U+10000 to U+10FFFF.
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
    return 4;
  }
  return 0;
}

}  // namespace

QString j2534_text_from_buffer(const char* buffer, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
  std::size_t end = 0;
  // Bounded by `size` as well, so a buffer that the driver filled without a final zero is not read
  // past its end.
  while (end < size && bytes[end] != 0) {
    ++end;
  }
  QByteArray valid;
  valid.reserve(static_cast<int>(end));
  std::size_t i = 0;
  while (i < end) {
    unsigned char low = 0;
    unsigned char high = 0;
    const int length = utf8_sequence(bytes[i], low, high);
    if (length == 0) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    for (int k = 1; k < length; ++k, ++j) {
      const unsigned char lo = k == 1 ? low : 0x80;
      const unsigned char hi = k == 1 ? high : 0xBF;
      // Only the first continuation byte has the narrowed bounds. For 41 E2 82 42 the sequence
      // breaks at 42, E2 82 is dropped, and the scan resumes at 42, giving "AB".
      if (j >= end || bytes[j] < lo || bytes[j] > hi) {
        complete = false;
        break;
      }
    }
    if (complete) {
      valid.append(reinterpret_cast<const char*>(bytes + i), length);
    }
    // An incomplete sequence is dropped up to the byte that broke it.
    i = j;
  }
  return QString::fromUtf8(valid);
}

J2534Api::J2534Api(const QString& path) : dll_path(path) {
  const SharedLibraryResult loaded = load_shared_library(dll_path);
  if (loaded.handle == nullptr) {
    throw J2534LoadError(loaded.error);
  }
  dll = loaded.handle;
  last_error_text_ = QString();
  _bind_functions();
}

// The first missing required export throws and so ends the construction. In a finished object only
// PassThruGetLastError can be null, which is why the other calls go without a null test.
void J2534Api::_bind_functions() {
  PassThruOpen = bind_export<PassThruOpenFn>(dll, "PassThruOpen", true, dll_path);
  PassThruClose = bind_export<PassThruCloseFn>(dll, "PassThruClose", true, dll_path);
  PassThruConnect = bind_export<PassThruConnectFn>(dll, "PassThruConnect", true, dll_path);
  PassThruReadVersion = bind_export<PassThruReadVersionFn>(dll, "PassThruReadVersion", true, dll_path);
  PassThruWriteMsgs = bind_export<PassThruWriteMsgsFn>(dll, "PassThruWriteMsgs", true, dll_path);
  PassThruReadMsgs = bind_export<PassThruReadMsgsFn>(dll, "PassThruReadMsgs", true, dll_path);
  PassThruStartMsgFilter =
      bind_export<PassThruStartMsgFilterFn>(dll, "PassThruStartMsgFilter", true, dll_path);
  PassThruStopMsgFilter = bind_export<PassThruStopMsgFilterFn>(dll, "PassThruStopMsgFilter", true, dll_path);
  PassThruDisconnect = bind_export<PassThruDisconnectFn>(dll, "PassThruDisconnect", true, dll_path);
  PassThruIoctl = bind_export<PassThruIoctlFn>(dll, "PassThruIoctl", true, dll_path);
  PassThruGetLastError = bind_export<PassThruGetLastErrorFn>(dll, "PassThruGetLastError", false, dll_path);
}

QString J2534Api::last_error_text() const {
  std::lock_guard<std::mutex> lock(text_mutex_);
  return last_error_text_;
}

void J2534Api::set_last_error_text(const QString& text) {
  std::lock_guard<std::mutex> lock(text_mutex_);
  last_error_text_ = text;
}

void J2534Api::set_fault_seam(FaultSeam seam) {
  std::lock_guard<std::mutex> lock(seam_mutex_);
  // An empty function is stored as null, which switches the seam off. A call already holding the
  // former seam keeps it alive through its own shared pointer.
  fault_seam_ = seam ? std::make_shared<const FaultSeam>(std::move(seam)) : nullptr;
}

void J2534Api::check_fault(const char* export_name) {
  std::shared_ptr<const FaultSeam> seam;
  {
    std::lock_guard<std::mutex> lock(seam_mutex_);
    seam = fault_seam_;
  }
  // Runs outside the lock, so the seam may itself call set_fault_seam without a deadlock.
  if (seam && (*seam)(export_name)) {
    throw J2534DriverFault(QStringLiteral("Сбой внутри драйвера в %1").arg(QLatin1String(export_name)));
  }
}

// Must directly follow the call it describes, since the driver keeps only its latest error. The
// status comes back unchanged, so callers can return it in the same expression.
uint32_t J2534Api::_remember_last_error(uint32_t result) {
  set_last_error_text(result == J2534Error::STATUS_NOERROR ? QString() : get_last_error_text());
  return result;
}

QString J2534Api::get_last_error_text() {
  if (PassThruGetLastError == nullptr) {
    return QString();
  }
  // Zero-filled, so a driver that reports success without writing gives an empty text.
  std::array<char, kLastErrorBufferSize> buffer{};
  try {
    check_fault("PassThruGetLastError");
    if (status_of(PassThruGetLastError(buffer.data())) != J2534Error::STATUS_NOERROR) {
      return QString();
    }
  } catch (const std::exception&) {
    // A fault while fetching the description must not hide the status of the call that failed, so
    // it only costs the text.
    return QString();
  }
  return j2534_text_from_buffer(buffer.data(), buffer.size()).trimmed();
}

std::pair<uint32_t, uint32_t> J2534Api::open() {
  // Starts at 0, so a failed open that leaves the cell alone hands back 0; the status decides
  // whether the identifier means anything.
  unsigned long device_id = 0;
  check_fault("PassThruOpen");
  const uint32_t result = status_of(PassThruOpen(nullptr, &device_id));
  return {_remember_last_error(result), cell_value(device_id)};
}

uint32_t J2534Api::close(uint32_t device_id) {
  check_fault("PassThruClose");
  return _remember_last_error(status_of(PassThruClose(device_id)));
}

std::pair<uint32_t, uint32_t> J2534Api::connect(uint32_t device_id, uint32_t protocol_id, uint32_t flags,
                                                uint32_t baud) {
  unsigned long channel_id = 0;
  check_fault("PassThruConnect");
  const uint32_t result = status_of(PassThruConnect(device_id, protocol_id, flags, baud, &channel_id));
  return {_remember_last_error(result), cell_value(channel_id)};
}

uint32_t J2534Api::disconnect(uint32_t channel_id) {
  check_fault("PassThruDisconnect");
  return _remember_last_error(status_of(PassThruDisconnect(channel_id)));
}

uint32_t J2534Api::ioctl(uint32_t channel_id, uint32_t ioctl_id, void* input_ptr, void* output_ptr) {
  check_fault("PassThruIoctl");
  return _remember_last_error(status_of(PassThruIoctl(channel_id, ioctl_id, input_ptr, output_ptr)));
}

uint32_t J2534Api::set_channel_pins(uint32_t channel_id, uint32_t pin_value) {
  SCONFIG pair{J2534_PIN_SELECT, pin_value};
  // The list points at `pair`, a local; both live until ioctl returns, which is as long as the
  // driver may use them.
  SCONFIG_LIST list{1, &pair};
  return ioctl(channel_id, J2534_IOCTL_SET_CONFIG, &list, nullptr);
}

std::tuple<uint32_t, QString, QString, QString> J2534Api::read_version(uint32_t device_id) {
  std::array<char, kVersionBufferSize> firmware{};
  std::array<char, kVersionBufferSize> library{};
  std::array<char, kVersionBufferSize> api{};
  check_fault("PassThruReadVersion");
  const uint32_t result =
      status_of(PassThruReadVersion(device_id, firmware.data(), library.data(), api.data()));
  // The texts are returned whatever the status; buffers the driver left untouched decode as empty.
  const uint32_t code = _remember_last_error(result);
  return {code, j2534_text_from_buffer(firmware.data(), firmware.size()),
          j2534_text_from_buffer(library.data(), library.size()),
          j2534_text_from_buffer(api.data(), api.size())};
}

std::pair<uint32_t, uint32_t> J2534Api::write_msg(uint32_t channel_id, PASSTHRU_MSG* msg_ptr,
                                                  uint32_t num_msgs, uint32_t timeout_ms) {
  // The cell goes in as the number to send and comes back as the number sent. A driver that fails
  // without touching it leaves the full request there, so check the status first.
  unsigned long count = num_msgs;
  check_fault("PassThruWriteMsgs");
  const uint32_t result = status_of(PassThruWriteMsgs(channel_id, msg_ptr, &count, timeout_ms));
  return {_remember_last_error(result), cell_value(count)};
}

DriverWrite J2534Api::write_msg_taking_back(uint32_t channel_id, PASSTHRU_MSG* msg_ptr, uint32_t num_msgs,
                                            uint32_t timeout_ms) {
  unsigned long count = num_msgs;
  check_fault("PassThruWriteMsgs");
  DriverWrite write;
  write.status = status_of(PassThruWriteMsgs(channel_id, msg_ptr, &count, timeout_ms));
  write.count = cell_value(count);
  // With 5 messages requested and 3 written, a timeout leads to a clear; with all 5 written
  // nothing is left to take back, and clear_status stays empty.
  if (write.status == J2534Error::ERR_TIMEOUT && write.count < num_msgs) {
    // Before anything else: every moment in between is one in which the
    // driver may still start a kept message.
    check_fault("PassThruIoctl");
    // Calls the export directly, because ioctl() would record the outcome of the clear as the
    // latest error.
    write.clear_status = status_of(PassThruIoctl(channel_id, j2534::CLEAR_TX_BUFFER, nullptr, nullptr));
  }
  // The status of the write decides whether a text is kept; a failed clear shows only in
  // clear_status.
  _remember_last_error(write.status);
  return write;
}

std::pair<uint32_t, uint32_t> J2534Api::read_msg(uint32_t channel_id, PASSTHRU_MSG* msg_ptr,
                                                 uint32_t num_msgs, uint32_t timeout_ms) {
  unsigned long count = num_msgs;
  check_fault("PassThruReadMsgs");
  const uint32_t result = status_of(PassThruReadMsgs(channel_id, msg_ptr, &count, timeout_ms));
  return {_remember_last_error(result), cell_value(count)};
}

// The message pointers go to the driver as given. SAE J2534-1 expects a null `flow_ptr` for pass
// and block filters and a message for flow control filters.
std::pair<uint32_t, uint32_t> J2534Api::start_msg_filter(uint32_t channel_id, uint32_t filter_type,
                                                         PASSTHRU_MSG* mask_ptr, PASSTHRU_MSG* pattern_ptr,
                                                         PASSTHRU_MSG* flow_ptr) {
  unsigned long filter_id = 0;
  check_fault("PassThruStartMsgFilter");
  const uint32_t result =
      status_of(PassThruStartMsgFilter(channel_id, filter_type, mask_ptr, pattern_ptr, flow_ptr, &filter_id));
  return {_remember_last_error(result), cell_value(filter_id)};
}

uint32_t J2534Api::stop_msg_filter(uint32_t channel_id, uint32_t filter_id) {
  check_fault("PassThruStopMsgFilter");
  return _remember_last_error(status_of(PassThruStopMsgFilter(channel_id, filter_id)));
}

// Wrappers are shared by pointer because J2534Api cannot be copied.
std::shared_ptr<J2534Api> create_j2534_api(const QString& dll_path) {
  return std::make_shared<J2534Api>(dll_path);
}

}  // namespace tarkvel
