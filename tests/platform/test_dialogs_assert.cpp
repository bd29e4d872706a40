/*
 * Installs a scripted responder for one scope, so that the message, input and file dialogs answer
 * from its queued replies and record each request, and checks that ORV_ASSERT throws an exception
 * carrying its message, file and line.
 */
#include <gtest/gtest.h>

#include "Assert.h"
#include "Dialogs.h"

TEST(Dialogs, ScriptedResponderRecordsAndAnswers) {
  auto scripted = std::make_shared<ScriptedResponder>();
  scripted->messageAnswers = {MsgResult::No};
  scripted->inputAnswers = {std::string("typed")};
  ScopedDialogResponder scope(scripted);

  // The one queued message answer, No, is used here, which leaves the message queue empty for the
  // next call.
  EXPECT_EQ(ShowMessageBox("Save?", "Orvane", MsgIcon::Question, MsgButtons::YesNo), MsgResult::No);
  // An empty script answers with the default button.
  EXPECT_EQ(ShowMessageBox("Done", "Orvane"), MsgResult::Ok);
  EXPECT_EQ(ShowInputBox("Name", "Layer name", "x"), "typed");
  // The input queue is used up, so the default text "x" comes back; both requests are still
  // recorded, which makes inputs two.
  EXPECT_EQ(ShowInputBox("Name", "Layer name", "x"), "x");
  // With no file answer queued, the file dialog gives no value.
  EXPECT_FALSE(ShowFileDialog({}).has_value());

  ASSERT_EQ(scripted->messages.size(), 2u);
  EXPECT_EQ(scripted->messages[0].text, "Save?");
  EXPECT_EQ(scripted->messages[0].icon, MsgIcon::Question);
  EXPECT_EQ(scripted->inputs.size(), 2u);
}

TEST(Assert, FailedCheckThrowsWithFileAndLine) {
  try {
    ORV_ASSERT(1 + 1 == 3, "arithmetic");
    // Reached only when ORV_ASSERT did not throw on a false condition.
    FAIL() << "no exception";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "arithmetic");
    EXPECT_NE(e.File().find("test_dialogs_assert.cpp"), std::string::npos);
    EXPECT_GT(e.Line(), 0);
  }
  EXPECT_NO_THROW(ORV_ASSERT(true, "fine"));
}
