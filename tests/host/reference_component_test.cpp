// SPDX-License-Identifier: AGPL-3.0-or-later
// The reference port component for Linux hosts, through the program's own
// automation client, as a host would register it.
#include <gtest/gtest.h>

#include <string>

#include "host/port_client.h"
#include "platform/core/environment.h"
#include "platform/core/registry.h"
#include "support/test_host.h"
#include "support/test_support.h"

namespace host {

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

bool SetText(RegistryRoot root, const std::string& path, const std::string& name,
             const std::string& text) {
  auto key = RegistryKey::Create(root, path);
  return key && key->SetValue(name, platform::kRegSz, text.c_str(),
                              static_cast<uint32_t>(text.size() + 1));
}

// With no scheduler to answer (CUPS_SERVER names a socket that is not
// there), printers cannot be served.
TEST(ReferenceComponentWithoutScheduler, SaysPrintersCannotBeServed) {
  testing_support::RegistrySandbox registry;
  testing_support::ScopedEnvironment env;
  env.Set("CUPS_SERVER", registry.folder() + "/no-scheduler.sock");
  const std::string clsid = "{6F1A8D2E-0000-4000-8000-000000000001}";
  ASSERT_TRUE(
      SetText(RegistryRoot::kCurrentUser, "Software\\Classes\\PexaPort.Port\\CLSID", "", clsid));
  ASSERT_TRUE(SetText(RegistryRoot::kCurrentUser,
                      "Software\\Classes\\CLSID\\" + clsid + "\\InprocServer32", "",
                      PEXA_REFERENCE_COMPONENT));
  PortClient port;
  ASSERT_TRUE(port.Create());
  EXPECT_EQ(port.DetectPrinters().ToOptional(), std::optional<int16_t>(0));
}

class ReferenceComponentTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testing_support::TestHost::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    host_ = std::make_unique<testing_support::TestHost>();
    ASSERT_TRUE(host_->RegisterComponent(PEXA_REFERENCE_COMPONENT));
  }

  testing_support::RegistrySandbox registry_;
  std::unique_ptr<testing_support::TestHost> host_;
};

TEST_F(ReferenceComponentTest, AnswersWhatTheSchedulerAndTheStoreSay) {
  // The machine's folder for one printer, the user's own for another, which
  // also overrides the machine's.
  const std::string key = "Software\\Pexa\\PexaPort\\Printers";
  ASSERT_TRUE(SetText(RegistryRoot::kLocalMachine, key, "Office", "/srv/office/"));
  ASSERT_TRUE(SetText(RegistryRoot::kLocalMachine, key, "Scan", "/srv/machine-scan"));
  ASSERT_TRUE(SetText(RegistryRoot::kCurrentUser, key, "Scan", "/home/me/scan"));
  PortClient port;
  ASSERT_TRUE(port.Create());
  EXPECT_EQ(port.DetectPrinters().ToOptional(), std::optional<int16_t>(1));
  EXPECT_EQ(port.GetPrinterFolder("Office").ToOptional(),
            std::optional<std::string>("/srv/office"));
  EXPECT_EQ(port.GetPrinterFolder("Scan").ToOptional(),
            std::optional<std::string>("/home/me/scan"));
  EXPECT_EQ(port.GetPrinterFolder("Unknown").ToOptional(), std::optional<std::string>(""));
}

}  // namespace

}  // namespace host
