// SAE J2534-1 04.04 boundary shared by the program and the simulated adapter.
// Plain C++ without Qt: sim/ includes this file and nothing else of src/.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// On 32-bit x86 a __stdcall function removes its own arguments from the stack, so a pointer type
// without it would leave the stack unbalanced after each call. 64-bit Windows compilers accept the
// keyword and ignore it.
#define TARKVEL_J2534_CALL __stdcall
#else
#define TARKVEL_J2534_CALL
#endif

namespace tarkvel {

// Status codes as the driver returns them. ERR_PIN_IN_USE is 0x20, not 0x1B:
// codes 0x1B..0x1F have no name here.
struct J2534Error {
  // The only status that makes the wrapper clear its kept error text; after any other code it asks
  // the driver for a description.
  static constexpr uint32_t STATUS_NOERROR = 0x00;
  static constexpr uint32_t ERR_NOT_SUPPORTED = 0x01;
  static constexpr uint32_t ERR_INVALID_CHANNEL_ID = 0x02;
  static constexpr uint32_t ERR_INVALID_PROTOCOL_ID = 0x03;
  static constexpr uint32_t ERR_NULL_PARAMETER = 0x04;
  static constexpr uint32_t ERR_INVALID_IOCTL_VALUE = 0x05;
  static constexpr uint32_t ERR_INVALID_FLAGS = 0x06;
  static constexpr uint32_t ERR_FAILED = 0x07;
  static constexpr uint32_t ERR_DEVICE_NOT_CONNECTED = 0x08;
  // A write may time out after sending part of its messages. J2534Api::write_msg_taking_back then
  // clears the transmit buffer if the returned count is below the requested one.
  static constexpr uint32_t ERR_TIMEOUT = 0x09;
  static constexpr uint32_t ERR_INVALID_MSG = 0x0A;
  static constexpr uint32_t ERR_INVALID_TIME_INTERVAL = 0x0B;
  static constexpr uint32_t ERR_EXCEEDED_LIMIT = 0x0C;
  static constexpr uint32_t ERR_INVALID_MSG_ID = 0x0D;
  static constexpr uint32_t ERR_DEVICE_IN_USE = 0x0E;
  static constexpr uint32_t ERR_INVALID_IOCTL_ID = 0x0F;
  // An ordinary answer to a read that finds nothing waiting, yet the wrapper handles it like any
  // other nonzero status and fetches the driver's error text.
  static constexpr uint32_t ERR_BUFFER_EMPTY = 0x10;
  static constexpr uint32_t ERR_BUFFER_FULL = 0x11;
  static constexpr uint32_t ERR_BUFFER_OVERFLOW = 0x12;
  static constexpr uint32_t ERR_PIN_INVALID = 0x13;
  static constexpr uint32_t ERR_CHANNEL_IN_USE = 0x14;
  static constexpr uint32_t ERR_MSG_PROTOCOL_ID = 0x15;
  static constexpr uint32_t ERR_INVALID_FILTER_ID = 0x16;
  static constexpr uint32_t ERR_NO_FLOW_CONTROL = 0x17;
  static constexpr uint32_t ERR_NOT_UNIQUE = 0x18;
  static constexpr uint32_t ERR_INVALID_BAUDRATE = 0x19;
  static constexpr uint32_t ERR_INVALID_DEVICE_ID = 0x1A;
  static constexpr uint32_t ERR_PIN_IN_USE = 0x20;

  // The struct only gives the codes a scope; no object of it can be made.
  J2534Error() = delete;
};

// The program's own constants.
constexpr uint32_t J2534_IOCTL_SET_CONFIG = 0x02;
// The same number as j2534::PROTOCOL_CAN below, in the 32-bit type that the wrapper's methods
// take. The two must change together, or the program and a driver written with the other name
// disagree on the protocol.
constexpr uint32_t J2534_PROTOCOL_CAN_RAW = 0x05;
constexpr uint32_t J2534_PROTOCOL_MOXTREL_CAN_PS = 0x8004;
constexpr uint32_t J2534_PROTOCOL_MOXTREL_SW_CAN_PS = 0x8008;
// A configuration parameter, not an IOCTL identifier: J2534Api::set_channel_pins puts it into
// SCONFIG::Parameter and sends it with J2534_IOCTL_SET_CONFIG. It equals j2534::J1962_PINS.
constexpr uint32_t J2534_PIN_SELECT = 0x8001;
constexpr uint32_t J2534_CAN_29BIT_ID = 0x100;
// Each byte holds one pin number: 0x06 is pin 6 and 0x0E is pin 14. Likewise 0x030B is pins 3 and
// 11.
constexpr uint16_t J2534_PIN_CAN_06_14 = 0x060E;
constexpr uint16_t J2534_PIN_CAN_03_11 = 0x030B;
// Pin 1 stands in the high byte; the zero low byte means that there is no second pin.
constexpr uint16_t J2534_PIN_SW_CAN_01 = 0x0100;
// These modes are plain character pointers, so `==` between two of them compares addresses, not
// letters; compare them as strings.
constexpr const char* J2534_PIN_MODE_06_14 = "pins_6_14";
constexpr const char* J2534_PIN_MODE_03_11 = "pins_3_11";
constexpr const char* J2534_PIN_MODE_SW_CAN = "pin_1_swcan";
constexpr const char* J2534_PIN_MODE_BOTH = "pins_both";
constexpr const char* J2534_BRIDGE_OFF = "bridge_off";
constexpr const char* J2534_BRIDGE_06_TO_03 = "bridge_6_to_3";
constexpr const char* J2534_BRIDGE_03_TO_06 = "bridge_3_to_6";
constexpr const char* J2534_BRIDGE_BOTH = "bridge_both";

// Further SAE J2534-1/-2 values that a driver (the simulated one) must know.
namespace j2534 {
// This set uses `unsigned long`, the type of the record fields and export parameters, so a driver
// can compare them without conversion.
constexpr unsigned long PROTOCOL_CAN = 0x05;
constexpr unsigned long PROTOCOL_ISO15765 = 0x06;
constexpr unsigned long PROTOCOL_CAN_PS = 0x8004;
constexpr unsigned long PROTOCOL_SW_CAN_PS = 0x8008;

// Connect flags, TxFlags and RxStatus bits.
constexpr unsigned long CAN_29BIT_ID = 0x00000100;
constexpr unsigned long CAN_ID_BOTH = 0x00000800;
// Separate bits that may be set together, so test them with a mask: an RxStatus of 0x109 is
// CAN_29BIT_ID, TX_INDICATION and TX_MSG_TYPE at once.
constexpr unsigned long TX_MSG_TYPE = 0x00000001;
constexpr unsigned long START_OF_MESSAGE = 0x00000002;
constexpr unsigned long TX_INDICATION = 0x00000008;

// Filter types.
constexpr unsigned long PASS_FILTER = 0x01;
constexpr unsigned long BLOCK_FILTER = 0x02;
// Filter types are plain numbers, not bits: 3 is also PASS_FILTER | BLOCK_FILTER, so compare the
// whole value.
constexpr unsigned long FLOW_CONTROL_FILTER = 0x03;

// IOCTL identifiers.
constexpr unsigned long GET_CONFIG = 0x01;
constexpr unsigned long SET_CONFIG = 0x02;
constexpr unsigned long READ_VBATT = 0x03;
// Takes neither input nor output; the wrapper passes null for both.
constexpr unsigned long CLEAR_TX_BUFFER = 0x07;
constexpr unsigned long CLEAR_RX_BUFFER = 0x08;
constexpr unsigned long CLEAR_MSG_FILTERS = 0x0A;

// Configuration parameters.
constexpr unsigned long DATA_RATE = 0x01;
// Parameters are numbered apart from the IOCTL identifiers: 0x03 is LOOPBACK in SCONFIG::Parameter
// but READ_VBATT as an IoctlID.
constexpr unsigned long LOOPBACK = 0x03;
constexpr unsigned long J1962_PINS = 0x8001;

// Texts of PassThruReadVersion and PassThruGetLastError are at most 80 bytes.
constexpr std::size_t TEXT_BUFFER_SIZE = 80;
}  // namespace j2534

// Part of the binary layout: a driver steps through an array of messages by the full record size,
// however few bytes each one uses. Another value here would misplace every record after the first.
constexpr std::size_t PASSTHRU_MSG_DATA_SIZE = 4128;

// Records as SAE J2534-1 writes them: every field `unsigned long`, natural
// alignment. A value-initialised record is all zeros.
struct PASSTHRU_MSG {
  unsigned long ProtocolID;
  unsigned long RxStatus;
  unsigned long TxFlags;
  // Wraps after 2^32 microseconds, about 71.6 minutes; DriverTimeMapper unwraps it.
  unsigned long Timestamp;
  // Counts the used bytes of Data. For CAN these begin with the four identifier bytes, so a frame
  // with 8 data bytes has a DataSize of 12.
  unsigned long DataSize;
  unsigned long ExtraDataIndex;
  unsigned char Data[PASSTHRU_MSG_DATA_SIZE];
};

struct SCONFIG {
  unsigned long Parameter;
  unsigned long Value;
};

// The list only points at its records and does not own them. NumOfParams must match the number of
// records at ConfigPtr, and they must stay alive until the IOCTL returns.
struct SCONFIG_LIST {
  unsigned long NumOfParams;
  SCONFIG* ConfigPtr;
};

#if defined(_WIN32)
// 32-bit Windows drivers: `unsigned long` and pointers are 4 bytes.
static_assert(sizeof(unsigned long) == 4, "Windows unsigned long is 32 bits");
// Six fields of 4 bytes put Data at 24, and 24 + 4128 = 4152.
static_assert(sizeof(PASSTHRU_MSG) == 4152, "PASSTHRU_MSG size");
static_assert(offsetof(PASSTHRU_MSG, Data) == 24, "PASSTHRU_MSG Data offset");
static_assert(sizeof(SCONFIG) == 8, "SCONFIG size");
// With 8-byte pointers the list grows to 16 bytes through padding before ConfigPtr, so its size is
// checked only where pointers have 4 bytes.
static_assert(sizeof(void*) != 4 || sizeof(SCONFIG_LIST) == 8, "SCONFIG_LIST size");
#elif defined(__LP64__)
// Linux J2534 drivers declare the same records with 64-bit `unsigned long`.
static_assert(sizeof(unsigned long) == 8, "LP64 unsigned long is 64 bits");
// Six fields of 8 bytes put Data at 48, and 48 + 4128 = 4176, a multiple of 8, so no padding
// follows the data.
static_assert(sizeof(PASSTHRU_MSG) == 4176, "PASSTHRU_MSG size");
static_assert(offsetof(PASSTHRU_MSG, Data) == 48, "PASSTHRU_MSG Data offset");
static_assert(offsetof(PASSTHRU_MSG, DataSize) == 32, "PASSTHRU_MSG DataSize offset");
static_assert(sizeof(SCONFIG) == 16, "SCONFIG size");
static_assert(sizeof(SCONFIG_LIST) == 16, "SCONFIG_LIST size");
static_assert(offsetof(SCONFIG_LIST, ConfigPtr) == 8, "SCONFIG_LIST ConfigPtr offset");
#else
// Remaining targets must match the 32-bit layout; one with other sizes stops here at compile time
// instead of exchanging misread records with a driver.
static_assert(sizeof(unsigned long) == 4, "ILP32 unsigned long is 32 bits");
static_assert(sizeof(PASSTHRU_MSG) == 4152, "PASSTHRU_MSG size");
static_assert(offsetof(PASSTHRU_MSG, Data) == 24, "PASSTHRU_MSG Data offset");
static_assert(sizeof(SCONFIG) == 8, "SCONFIG size");
static_assert(sizeof(SCONFIG_LIST) == 8, "SCONFIG_LIST size");
#endif

// Prototypes of the driver's exports (SAE J2534-1 04.04).
using PassThruOpenFn = long(TARKVEL_J2534_CALL*)(void* pName, unsigned long* pDeviceID);
using PassThruCloseFn = long(TARKVEL_J2534_CALL*)(unsigned long DeviceID);
using PassThruConnectFn = long(TARKVEL_J2534_CALL*)(unsigned long DeviceID, unsigned long ProtocolID,
                                                    unsigned long Flags, unsigned long BaudRate,
                                                    unsigned long* pChannelID);
using PassThruDisconnectFn = long(TARKVEL_J2534_CALL*)(unsigned long ChannelID);
using PassThruReadMsgsFn = long(TARKVEL_J2534_CALL*)(unsigned long ChannelID, PASSTHRU_MSG* pMsg,
                                                     unsigned long* pNumMsgs, unsigned long Timeout);
using PassThruWriteMsgsFn = long(TARKVEL_J2534_CALL*)(unsigned long ChannelID, PASSTHRU_MSG* pMsg,
                                                      unsigned long* pNumMsgs, unsigned long Timeout);
using PassThruStartMsgFilterFn = long(TARKVEL_J2534_CALL*)(unsigned long ChannelID, unsigned long FilterType,
                                                           PASSTHRU_MSG* pMaskMsg, PASSTHRU_MSG* pPatternMsg,
                                                           PASSTHRU_MSG* pFlowControlMsg,
                                                           unsigned long* pFilterID);
using PassThruStopMsgFilterFn = long(TARKVEL_J2534_CALL*)(unsigned long ChannelID, unsigned long FilterID);
using PassThruIoctlFn = long(TARKVEL_J2534_CALL*)(unsigned long ChannelID, unsigned long IoctlID, void* pInput,
                                                  void* pOutput);
using PassThruReadVersionFn = long(TARKVEL_J2534_CALL*)(unsigned long DeviceID, char* pFirmwareVersion,
                                                        char* pDllVersion, char* pApiVersion);
using PassThruGetLastErrorFn = long(TARKVEL_J2534_CALL*)(char* pErrorDescription);

}  // namespace tarkvel
