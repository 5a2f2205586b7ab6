// Linked into the dialog frame's test program: the main dialog brings the
// engine up when it starts, so that program needs a device that opens. One
// simulated stereo device is registered in the test prefix (the prefix's
// own driver keys are moved aside meanwhile) and served by this process,
// and the engine is put back to its state at load before each test, since
// each dialog's tear-down lets the driver list go for good. The dialog's
// files ("Dbg.Log", "ASIOConfig.txt") land in the program's working folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "AsioEngine.h"
#include "AsioHost.h"
#include "SimDevice.h"

namespace {

const char* const kListKey = "software\\asio";
const char* const kBackupKey = "software\\ParvexDialogTestBackup";
const char* const kDeviceName = "Dialog Test Stereo";
// A class id of the free test range that no other test program uses.
constexpr int kClsidNumber = 240;

void CopyKey(const char* from, const char* to) {
  HKEY source;
  if (::RegOpenKeyA(HKEY_LOCAL_MACHINE, from, &source) != ERROR_SUCCESS) return;
  HKEY target;
  if (::RegCreateKeyA(HKEY_LOCAL_MACHINE, to, &target) == ERROR_SUCCESS) {
    ::RegCopyTreeA(source, nullptr, target);
    ::RegCloseKey(target);
  }
  ::RegCloseKey(source);
}

bool KeyExists(const char* key) {
  HKEY h;
  if (::RegOpenKeyA(HKEY_LOCAL_MACHINE, key, &h) != ERROR_SUCCESS) return false;
  ::RegCloseKey(h);
  return true;
}

void ResetEngineState() {
  ExitAsio(true);
  bFirstInit = 1;
  nRequestedDrvNum = 0;
  nCurrentDrvNum = 0;
  lnumDevs = 0;
  for (bool& mark : bDrvUnavailable) mark = false;
  ptrASIO = nullptr;
  ptrHostASIO = nullptr;
  hwndSysRef = nullptr;
  asioDriverInfo.channelMode.store(0);
  ::DeleteFileA("ASIOConfig.txt");
}

class DialogDevice : public ::testing::Environment {
 public:
  void SetUp() override {
    // A backup left by a run that died holds the real content.
    if (KeyExists(kBackupKey)) Restore();
    CopyKey(kListKey, kBackupKey);
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kListKey);
    ::CoInitialize(nullptr);
    clsid_ = parvexsim::TestClsid(kClsidNumber);
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    s.name = kDeviceName;
    ASSERT_EQ(parvexsim::RegisterDevice(clsid_, s, parvexsim::BuiltDllPath()), 0);
    device_ = parvexsim::SimDevice::Install(clsid_, s);
    cookie_ = parvexsim::RegisterClassObject(clsid_);
    ASSERT_NE(cookie_, 0u);
  }
  void TearDown() override {
    ResetEngineState();
    parvexsim::RevokeClassObject(cookie_);
    parvexsim::UnregisterDevice(clsid_);
    Restore();
  }

 private:
  static void Restore() {
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kListKey);
    CopyKey(kBackupKey, kListKey);
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kBackupKey);
  }
  CLSID clsid_{};
  std::shared_ptr<parvexsim::SimDevice> device_;
  DWORD cookie_ = 0;
};

class EngineResetter : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { ResetEngineState(); }
};

struct Registration {
  Registration() {
    ::testing::AddGlobalTestEnvironment(new DialogDevice);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EngineResetter);
  }
} registration;

}  // namespace
