// The exported functions of the driver library. Built three times: in full, without
// PassThruGetLastError and without PassThruIoctl.
#include <type_traits>

#include "sim_control.h"
#include "simulator.h"

// Plain C linkage lets a client look the functions up by name although they sit in a namespace,
// and default visibility exports them even where the build hides other symbols.
#define TARKVEL_SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace tarkvel {

namespace {

// No exception may cross into the J2534 client.
template <typename F>
long guarded(F f) noexcept {
  // The whole call runs inside this block. As the function is noexcept, an exception that got past
  // it would end the client's process through std::terminate.
  try {
    return f();
  } catch (...) {
    // The exception's type and text are dropped here; the caller learns only this code.
    return static_cast<long>(J2534Error::ERR_FAILED);
  }
}

// Call this inside the lambda given to guarded, as the exports do, so that an exception thrown
// while the instance is obtained also becomes ERR_FAILED.
sim::Simulator& simulator() {
  return sim::Simulator::instance();
}

}  // namespace

TARKVEL_SIM_EXPORT long PassThruOpen(void* pName, unsigned long* pDeviceID) {
  return guarded([&] { return simulator().open(pName, pDeviceID); });
}

TARKVEL_SIM_EXPORT long PassThruClose(unsigned long DeviceID) {
  return guarded([&] { return simulator().close(DeviceID); });
}

// The lambda refers to the parameters themselves. That works because guarded runs it before this
// function returns.
TARKVEL_SIM_EXPORT long PassThruConnect(unsigned long DeviceID, unsigned long ProtocolID, unsigned long Flags,
                                        unsigned long BaudRate, unsigned long* pChannelID) {
  return guarded([&] { return simulator().connect(DeviceID, ProtocolID, Flags, BaudRate, pChannelID); });
}

TARKVEL_SIM_EXPORT long PassThruDisconnect(unsigned long ChannelID) {
  return guarded([&] { return simulator().disconnect(ChannelID); });
}

TARKVEL_SIM_EXPORT long PassThruReadMsgs(unsigned long ChannelID, PASSTHRU_MSG* pMsg, unsigned long* pNumMsgs,
                                         unsigned long Timeout) {
  return guarded([&] { return simulator().read_msgs(ChannelID, pMsg, pNumMsgs, Timeout); });
}

TARKVEL_SIM_EXPORT long PassThruWriteMsgs(unsigned long ChannelID, PASSTHRU_MSG* pMsg,
                                          unsigned long* pNumMsgs, unsigned long Timeout) {
  return guarded([&] { return simulator().write_msgs(ChannelID, pMsg, pNumMsgs, Timeout); });
}

// The three message pointers have the same type, so swapping two of them would still compile and
// pass the type check below. Keep their order the same here and in the call.
TARKVEL_SIM_EXPORT long PassThruStartMsgFilter(unsigned long ChannelID, unsigned long FilterType,
                                               PASSTHRU_MSG* pMaskMsg, PASSTHRU_MSG* pPatternMsg,
                                               PASSTHRU_MSG* pFlowControlMsg, unsigned long* pFilterID) {
  return guarded([&] {
    return simulator().start_filter(ChannelID, FilterType, pMaskMsg, pPatternMsg, pFlowControlMsg, pFilterID);
  });
}

TARKVEL_SIM_EXPORT long PassThruStopMsgFilter(unsigned long ChannelID, unsigned long FilterID) {
  return guarded([&] { return simulator().stop_filter(ChannelID, FilterID); });
}

#ifndef TARKVEL_SIM_WITHOUT_IOCTL
// In the build without it the symbol is absent altogether, so a client's lookup fails instead of
// finding a function that returns an error.
TARKVEL_SIM_EXPORT long PassThruIoctl(unsigned long ChannelID, unsigned long IoctlID, void* pInput,
                                      void* pOutput) {
  return guarded([&] { return simulator().ioctl(ChannelID, IoctlID, pInput, pOutput); });
}
// This check stays inside the condition, since the name does not exist in the other build.
static_assert(std::is_same_v<decltype(&PassThruIoctl), PassThruIoctlFn>);
#endif

TARKVEL_SIM_EXPORT long PassThruReadVersion(unsigned long DeviceID, char* pFirmwareVersion, char* pDllVersion,
                                            char* pApiVersion) {
  return guarded(
      [&] { return simulator().read_version(DeviceID, pFirmwareVersion, pDllVersion, pApiVersion); });
}

#ifndef TARKVEL_SIM_WITHOUT_GETLASTERROR
// guarded stores no text for an exception it catches, so a description can come only from the
// simulator.
TARKVEL_SIM_EXPORT long PassThruGetLastError(char* pErrorDescription) {
  return guarded([&] { return simulator().get_last_error(pErrorDescription); });
}
static_assert(std::is_same_v<decltype(&PassThruGetLastError), PassThruGetLastErrorFn>);
#endif

// Answers are JSON in `out`; the result is 0 (done), 1 (refused, the answer says why) or
// 2 (`out` too small; the answer names the size needed).
TARKVEL_SIM_EXPORT long SimControl(const char* json_in, char* out, unsigned long out_len) {
  // An exception gives ERR_FAILED in place of these results, and guarded writes no answer to
  // `out`.
  return guarded([&] { return simulator().control(json_in, out, out_len); });
}

// Clients find these functions by name at run time, where no compiler compares the types. A
// changed parameter or return type therefore has to stop the build here.
static_assert(std::is_same_v<decltype(&PassThruOpen), PassThruOpenFn>);
static_assert(std::is_same_v<decltype(&PassThruClose), PassThruCloseFn>);
static_assert(std::is_same_v<decltype(&PassThruConnect), PassThruConnectFn>);
static_assert(std::is_same_v<decltype(&PassThruDisconnect), PassThruDisconnectFn>);
static_assert(std::is_same_v<decltype(&PassThruReadMsgs), PassThruReadMsgsFn>);
static_assert(std::is_same_v<decltype(&PassThruWriteMsgs), PassThruWriteMsgsFn>);
static_assert(std::is_same_v<decltype(&PassThruStartMsgFilter), PassThruStartMsgFilterFn>);
static_assert(std::is_same_v<decltype(&PassThruStopMsgFilter), PassThruStopMsgFilterFn>);
static_assert(std::is_same_v<decltype(&PassThruReadVersion), PassThruReadVersionFn>);
static_assert(std::is_same_v<decltype(&SimControl), SimControlFn>);

}  // namespace tarkvel
