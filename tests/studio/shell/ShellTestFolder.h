#pragma once
// A TempDataFolder for tests of the shell's actions: no file dialog waits, no scripted dialog
// answer is set and the Output panel is empty, as each test begins and after it ends.

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "studio/shell/FileDialog.h"
#include "studio/shell/TempDataFolder.h"
#include "studio/shell/base/OutputLog.h"

namespace studio::test {

class ShellTestFolder : public TempDataFolder {
protected:
    void SetUp() override {
        TempDataFolder::SetUp();
        clearShellState();
    }
    void TearDown() override {
        clearShellState();
        TempDataFolder::TearDown();
    }

    // The dialogs' answers, one per request, then the frame that delivers them.
    void answerDialogs(const std::string& answers) {
        ::setenv(kDialogAnswersVariable, answers.c_str(), 1);
        drawFileDialogs();
        EXPECT_FALSE(fileDialogsPending());
    }

private:
    static void clearShellState() {
        discardFileDialogs();
        ::unsetenv(kDialogAnswersVariable);
        OutputLog::get().clear();
    }
};

}  // namespace studio::test
