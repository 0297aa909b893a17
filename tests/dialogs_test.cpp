// The folder dialog, on Qt's offscreen platform: the folder it opens in and the
// answer it hands back.
#include "host/dialogs.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>

#include <cstdlib>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Each test drives dialogs::choose_folder against a real QFileDialog without a display, finds it
// among the top-level widgets and closes it by hand.
class FolderDialog : public ::testing::Test {
protected:
    // The platform must be set before the single QApplication of the suite is built.
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Kept static because QApplication holds on to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "dialogs_test";
        static char* argv[] = {name, nullptr};
        // Never destroyed: at exit the platform's statics may already be gone.
        static auto* app = new QApplication(argc, argv);
        (void)app;
    }

    // The one folder dialog on screen.
    static QFileDialog* shown() {
        // Fails the test if two dialogs are visible, and returns null when none is.
        QFileDialog* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                EXPECT_EQ(found, nullptr) << "two folder dialogs";
                found = dialog;
            }
        }
        return found;
    }

    static fs::path opened_in(QFileDialog* dialog) { return dialog->directory().absolutePath().toStdString(); }
};

// The program may be started from any folder; the dialog never opens there.
TEST_F(FolderDialog, OpensInTheGivenFolderElseInTheHomeFolder) {
    // The working directory is moved to started_in, so a dialog opening there would be caught. No
    // start and a missing start must both open in the home folder instead.
    const fs::path home = std::getenv("HOME");
    const fs::path started_in = support::fresh_folder("started-in");
    const fs::path deals = support::fresh_folder("deals");
    ASSERT_EQ(chdir(started_in.c_str()), 0);
    const struct {
        std::optional<fs::path> start;
        fs::path opens_in;
    } cases[] = {
        {std::nullopt, home},
        {deals, deals},
        {deals / "gone", home},
    };
    for (const auto& c : cases) {
        int answers = 0;
        std::optional<fs::path> answer = fs::path("unset");
        dialogs::choose_folder("Choose a folder", c.start, [&](std::optional<fs::path> chosen) {
            ++answers;
            answer = std::move(chosen);
        });
        QFileDialog* dialog = shown();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Choose a folder");
        EXPECT_EQ(opened_in(dialog), c.opens_in) << (c.start ? c.start->string() : "no start");
        // Rejecting, then processing events, must deliver the callback exactly once, with nullopt.
        dialog->reject();
        QApplication::processEvents();
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(answer, std::nullopt) << "cancelled";
    }
}

TEST_F(FolderDialog, AnswersTheChosenFolder) {
    const fs::path deals = support::fresh_folder("chosen");
    std::optional<fs::path> answer;
    dialogs::choose_folder("Choose a folder", deals.parent_path(), [&](std::optional<fs::path> chosen) {
        answer = std::move(chosen);
    });
    QFileDialog* dialog = shown();
    ASSERT_NE(dialog, nullptr);
    // The dialog opened in the parent folder; moving it to deals before accepting makes deals the
    // answer.
    dialog->setDirectory(QString::fromStdString(deals.string()));
    static_cast<QDialog*>(dialog)->accept();  // public as a QDialog
    QApplication::processEvents();
    EXPECT_EQ(answer, deals);
}

}  // namespace
