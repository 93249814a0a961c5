/*
 * Checks the exception that reports a failed port: how its text is built from device and reason,
 * how that text is copied into a caller's buffer, and how a handler that knows only the base class
 * identifies and frees it.
 */
#include "platform/serialport/CSerialPortException.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CSerialPortExceptionTest, ReasonNamesTheDevice) {
  CSerialPortException exception("/dev/ttyUSB0", "the device hung up");
  EXPECT_EQ(std::string(exception.GetReason()), "/dev/ttyUSB0: the device hung up");
  EXPECT_EQ(std::string(exception.GetDevice()), "/dev/ttyUSB0");
  CSerialPortException bare("no port");
  EXPECT_EQ(std::string(bare.GetReason()), "no port");
  EXPECT_TRUE(bare.GetDevice().IsEmpty());
}

TEST(CSerialPortExceptionTest, ErrorMessageIsTheReasonCutToTheBuffer) {
  CSerialPortException exception("/dev/ttyS0", "gone");
  char buffer[64];
  // Starts at a value other than 0, so the check below proves that the call wrote to it.
  UINT nHelp = 99;
  ASSERT_TRUE(exception.GetErrorMessage(buffer, sizeof buffer, &nHelp));
  EXPECT_STREQ(buffer, "/dev/ttyS0: gone");
  EXPECT_EQ(nHelp, 0U);
  char small[6];
  ASSERT_TRUE(exception.GetErrorMessage(small, sizeof small));
  // Six bytes hold five characters and the closing zero; a cut text still counts as success.
  EXPECT_STREQ(small, "/dev/");
  EXPECT_FALSE(exception.GetErrorMessage(nullptr, 10));
  EXPECT_FALSE(exception.GetErrorMessage(buffer, 0));
}

TEST(CSerialPortExceptionTest, CaughtAsAUserExceptionPointerAndDeleted) {
  // The count is compared with its earlier value, so only this exception matters: Delete must take
  // back what new added.
  const long nBefore = AfxGetLiveExceptionCount();
  try {
    throw new CSerialPortException("/dev/ttyS0", "gone");
  } catch (CUserException* pException) {
    EXPECT_TRUE(pException->IsKindOf(RUNTIME_CLASS(CSerialPortException)));
    EXPECT_TRUE(pException->IsKindOf(RUNTIME_CLASS(CUserException)));
    EXPECT_STREQ(pException->GetRuntimeClass()->m_lpszClassName, "CSerialPortException");
    char buffer[32];
    EXPECT_TRUE(pException->GetErrorMessage(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "/dev/ttyS0: gone");
    pException->Delete();
  }
  EXPECT_EQ(AfxGetLiveExceptionCount(), nBefore);
}

}  // namespace
