// dialogs.cpp — the message dialogs on Qt's message box, non-modal.
#include "host/dialogs.h"

#include "host/runtime.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace dialogs {
namespace {

QMessageBox::Icon icon_of(Kind kind) {
    switch (kind) {
        case Kind::information: return QMessageBox::Information;
        case Kind::warning: return QMessageBox::Warning;
        case Kind::error: return QMessageBox::Critical;
    }
    return QMessageBox::Information;
}

QMessageBox* make_box(const std::string& title, const std::string& text, Kind kind) {
    auto* box = new QMessageBox(icon_of(kind), QString::fromStdString(title), QString::fromStdString(text));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    return box;
}

}  // namespace

void show_message(const std::string& title, const std::string& text, Kind kind) {
    runtime::post_ui([title, text, kind] {
        QMessageBox* box = make_box(title, text, kind);
        box->setStandardButtons(QMessageBox::Ok);
        box->show();
    });
}

std::future<bool> ask(const std::string& title, const std::string& text, const std::string& yes, const std::string& no) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    runtime::post_ui([answer, title, text, yes, no] {
        QMessageBox* box = make_box(title, text, Kind::information);
        QPushButton* yes_button = box->addButton(QString::fromStdString(yes), QMessageBox::AcceptRole);
        box->addButton(QString::fromStdString(no), QMessageBox::RejectRole);
        box->setDefaultButton(yes_button);
        QObject::connect(box, &QMessageBox::finished, box, [answer, box, yes_button](int) {
            answer->set_value(box->clickedButton() == yes_button);
        });
        box->show();
    });
    return future;
}

}  // namespace dialogs
