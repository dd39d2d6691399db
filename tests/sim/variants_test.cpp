// The two reduced libraries, and the registration file of the build folder.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sim_client.h"

namespace tarkvel::simtest {
namespace {

using E = J2534Error;

// Uses SimApi directly, without the fixture, whose reference is bound to the full library. The
// reset and the Open are therefore done here.
TEST(SimVariants, WithoutGetLastErrorEverythingElseWorks) {
  const SimApi& api = SimApi::load(TARKVEL_SIM_NOLASTERROR_LIB);
  ASSERT_NE(api.handle, nullptr);
  EXPECT_EQ(api.GetLastError, nullptr);
  ASSERT_NE(api.Ioctl, nullptr);
  api.control({{"cmd", "reset"}});
  unsigned long device = 0;
  unsigned long ch = 0;
  ASSERT_EQ(api.Open(nullptr, &device), 0);
  // A bit rate of 1 must still give its own error code, though this library has no text to go with
  // it.
  EXPECT_EQ(api.Connect(device, CAN, 0, 1, &ch), static_cast<long>(E::ERR_INVALID_BAUDRATE));
  ASSERT_EQ(api.Connect(device, CAN_PS, 0, 500000, &ch), 0);
  SCONFIG p{j2534::J1962_PINS, 0x030B};
  SCONFIG_LIST list{1, &p};
  EXPECT_EQ(api.Ioctl(ch, j2534::SET_CONFIG, &list, nullptr), 0);
  EXPECT_EQ(api.Close(device), 0);
}

// Pins are chosen with SET_CONFIG, which goes through Ioctl. Connect still succeeds on the
// pin-switched protocol, but the channel is on no bus, so the failure shows only at the write.
TEST(SimVariants, WithoutIoctlNoPinsCanBeSelected) {
  const SimApi& api = SimApi::load(TARKVEL_SIM_NOIOCTL_LIB);
  ASSERT_NE(api.handle, nullptr);
  EXPECT_EQ(api.Ioctl, nullptr);
  ASSERT_NE(api.GetLastError, nullptr);
  api.control({{"cmd", "reset"}});
  unsigned long device = 0;
  unsigned long ch = 0;
  ASSERT_EQ(api.Open(nullptr, &device), 0);
  ASSERT_EQ(api.Connect(device, CAN_PS, 0, 500000, &ch), 0);
  PASSTHRU_MSG m = can_msg(CAN_PS, 0x100, {1});
  unsigned long n = 1;
  EXPECT_EQ(api.WriteMsgs(ch, &m, &n, 0), static_cast<long>(E::ERR_FAILED)) << "a channel on no bus";
  // The error text has to name the cause, since ERR_FAILED alone doesn't tell it.
  EXPECT_NE(api.last_error().find("pins"), std::string::npos);
  EXPECT_EQ(api.Close(device), 0);
}

TEST(SimVariants, EachLibraryKeepsItsOwnDevice) {
  const SimApi& full = full_sim();
  const SimApi& reduced = SimApi::load(TARKVEL_SIM_NOIOCTL_LIB);
  full.control({{"cmd", "reset"}});
  reduced.control({{"cmd", "reset"}});
  unsigned long a = 0;
  unsigned long b = 0;
  ASSERT_EQ(full.Open(nullptr, &a), 0);
  // Opened while the full library's device is still open: shared state between the two would show
  // here.
  EXPECT_EQ(reduced.Open(nullptr, &b), 0);
  full.control({{"cmd", "reset"}});
  reduced.control({{"cmd", "reset"}});
}

TEST(SimVariants, TheRegistrationFileNamesTheFullLibrary) {
  std::ifstream in(TARKVEL_SIM_REGISTRATION);
  ASSERT_TRUE(in.good());
  const Json doc = Json::parse(in);
  // The whole document is compared, so an extra or missing key fails too.
  EXPECT_EQ(doc, Json({{"Name", "Симулятор PassThru"},
                       {"FunctionLibrary", TARKVEL_SIM_LIB},
                       {"Vendor", "Tarkvel"},
                       {"Version", "1.0"}}));
}

TEST(SimVariants, CloseStopsTheLibrarysThreads) {
  const SimApi& api = full_sim();
  api.control({{"cmd", "reset"}});
  // Linux lists each thread of the process as a directory here, with its name in comm. The name
  // has 11 characters and so fits the kernel's limit of 15.
  const auto sim_threads = [] {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      count += name == "tarkvel-sim" ? 1 : 0;
    }
    return count;
  };
  EXPECT_EQ(sim_threads(), 0);
  unsigned long device = 0;
  ASSERT_EQ(api.Open(nullptr, &device), 0);
  // Waits at most 100 * 10 ms = 1 s for the name to appear.
  for (int i = 0; i < 100 && sim_threads() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // it names itself when it starts
  }
  EXPECT_EQ(sim_threads(), 1);
  ASSERT_EQ(api.Close(device), 0);
  // Checked without waiting, so Close may return only after the thread has ended.
  EXPECT_EQ(sim_threads(), 0);
}

}  // namespace
}  // namespace tarkvel::simtest
