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

#include "AsioRegistry.h"
#include "EngineReset.h"
#include "SimDevice.h"
#include "SimDeviceKeys.h"

namespace {

const char* const kBackupKey = "software\\ParvexDialogTestBackup";
// A class id of the free test range that no other test program uses.
constexpr int kClsidNumber = 240;

class DialogDevice : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(testsupport::MoveAsioKeyAside(kBackupKey)) << kBackupKey;
    ::CoInitialize(nullptr);
    parvexsim::DeviceSettings s = parvexsim::StereoPreset();
    const int n = keys_.Add(s, "Dialog Test Stereo", parvexsim::BuiltDllPath());
    device_ = parvexsim::SimDevice::Install(keys_.Clsid(n), s);
    cookie_ = parvexsim::RegisterClassObject(keys_.Clsid(n));
    ASSERT_NE(cookie_, 0u);
  }
  void TearDown() override {
    testsupport::ResetEngine();
    parvexsim::RevokeClassObject(cookie_);
    keys_.Clear();
    testsupport::RestoreAsioKey(kBackupKey);
  }

 private:
  testsupport::SimDeviceKeys keys_{kClsidNumber};
  std::shared_ptr<parvexsim::SimDevice> device_;
  DWORD cookie_ = 0;
};

class EngineResetter : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { testsupport::ResetEngine(); }
};

struct Registration {
  Registration() {
    ::testing::AddGlobalTestEnvironment(new DialogDevice);
    ::testing::UnitTest::GetInstance()->listeners().Append(new EngineResetter);
  }
} registration;

}  // namespace
