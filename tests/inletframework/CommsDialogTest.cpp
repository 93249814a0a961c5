// The communications dialogs: the base is for derived dialogs only, and the dummy dialog is one
// that a device without settings hands to the host.

#include <gtest/gtest.h>

#include <type_traits>

#include "inletframework/CDummyCommsDialog.h"

namespace {

class CSettingsDialog : public CBaseCommsDialog {
 public:
  int Reserved() const { return m_nReserved; }
};

static_assert(!std::is_default_constructible_v<CBaseCommsDialog>, "only derived dialogs make one");
static_assert(std::is_default_constructible_v<CDummyCommsDialog>);
static_assert(std::has_virtual_destructor_v<CBaseCommsDialog>);
static_assert(std::is_base_of_v<CDialog, CBaseCommsDialog> && std::is_base_of_v<CBaseCommsDialog, CDummyCommsDialog>);

TEST(CommsDialogTest, ADerivedDialogStartsWithItsMemberAtZeroAndNoWindow) {
  CSettingsDialog dialog;
  EXPECT_EQ(dialog.Reserved(), 0);
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
  CDummyCommsDialog dummy;
  EXPECT_TRUE(dummy.IsKindOf(RUNTIME_CLASS(CDialog)));
  EXPECT_EQ(dummy.GetSafeHwnd(), nullptr);
}

}  // namespace
