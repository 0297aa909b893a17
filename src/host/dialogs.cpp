// dialogs.cpp — the message dialogs on Qt's message box, non-modal, and the
// folder dialog on Qt's file dialog.
#include "host/dialogs.h"

#include "host/runtime.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace dialogs {
namespace {

// The switch has no default, so a value outside the three enumerators falls through to the
// Information icon returned below.
QMessageBox::Icon icon_of(Kind kind) {
    switch (kind) {
        case Kind::information: return QMessageBox::Information;
        case Kind::warning: return QMessageBox::Warning;
        case Kind::error: return QMessageBox::Critical;
    }
    return QMessageBox::Information;
}

// The box has no parent, so WA_DeleteOnClose is what frees it once the user closes it. Being
// non-modal, it leaves other windows usable. It is only called inside jobs posted to the UI
// thread.
QMessageBox* make_box(const std::string& title, const std::string& text, Kind kind) {
    auto* box = new QMessageBox(icon_of(kind), QString::fromStdString(title), QString::fromStdString(text));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    return box;
}

}  // namespace

void show_message(const std::string& title, const std::string& text, Kind kind) {
    // Title, text and kind are captured by value because the job may run later on the UI thread,
    // after the caller's strings are gone.
    runtime::post_ui([title, text, kind] {
        QMessageBox* box = make_box(title, text, kind);
        box->setStandardButtons(QMessageBox::Ok);
        box->show();
    });
}

std::future<bool> ask(const std::string& title, const std::string& text, const std::string& yes, const std::string& no) {
    // The promise is move-only, but the posted job and the finished handler are std::function
    // objects and must be copyable, so both share it through a shared_ptr.
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    runtime::post_ui([answer, title, text, yes, no] {
        QMessageBox* box = make_box(title, text, Kind::information);
        QPushButton* yes_button = box->addButton(QString::fromStdString(yes), QMessageBox::AcceptRole);
        box->addButton(QString::fromStdString(no), QMessageBox::RejectRole);
        box->setDefaultButton(yes_button);
        // The connection's context is the box itself, so the handler goes away with the box. Any
        // close that did not press yes_button, such as the no button or the window's close, gives
        // false.
        QObject::connect(box, &QMessageBox::finished, box, [answer, box, yes_button](int) {
            answer->set_value(box->clickedButton() == yes_button);
        });
        box->show();
    });
    // The value is set by the finished handler on the UI thread. A caller that blocks on this
    // future from the UI thread would therefore never see it set.
    return future;
}

void choose_folder(const std::string& title, const std::optional<std::filesystem::path>& start,
                   std::function<void(std::optional<std::filesystem::path>)> answer) {
    // Without a folder to start in, Qt's dialog opens in the working folder,
    // which is wherever the program was started from.
    std::error_code ec;
    // The error_code overload makes a missing or unreadable start folder fall back to the home
    // folder instead of throwing.
    const std::filesystem::path folder =
        start && std::filesystem::is_directory(*start, ec) ? *start : platform::paths::home_dir();
    runtime::post_ui([title, folder, answer = std::move(answer)] {
        auto* dialog = new QFileDialog(nullptr, QString::fromStdString(title));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setDirectory(QFile::decodeName(folder.c_str()));
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
            const QStringList chosen = dialog->selectedFiles();
            // A cancel, or an accept with nothing selected, gives the callback nullopt. Otherwise
            // the callback gets the first selected folder.
            if (result != QDialog::Accepted || chosen.isEmpty()) answer(std::nullopt);
            else answer(std::filesystem::path(QFile::encodeName(chosen.front()).toStdString()));
        });
        // Modal to the whole program, as a folder dialog usually is: one
        // choice at a time.
        dialog->setWindowModality(Qt::ApplicationModal);
        // show() rather than exec(), so the job returns to the event loop at once, and `answer`
        // runs later from the finished handler.
        dialog->show();
    });
}

}  // namespace dialogs
