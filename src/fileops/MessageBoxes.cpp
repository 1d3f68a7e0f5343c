#include "fileops/MessageBoxes.h"

#include <QMessageBox>

namespace MessageBoxes {
namespace {

TAnswerer &answerer() {
    static TAnswerer a;
    return a;
}

int ask(QWidget *parent, TKind kind, const QString &text) {
    if (answerer()) return answerer()(kind, text);

    QMessageBox box(kind == mbInformation ? QMessageBox::Information : QMessageBox::Question, Caption(), text,
                    QMessageBox::NoButton, parent);
    box.setWindowModality(Qt::ApplicationModal);
    switch (kind) {
    case mbInformation:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case mbConfirmation:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case mbQuestion:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    switch (clicked ? box.standardButton(clicked) : QMessageBox::Cancel) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    default: return kind == mbInformation ? mrOk : mrCancel;
    }
}

}  // namespace

QString Caption() { return QStringLiteral("Halo压缩图片查看器"); }

int Information(QWidget *parent, const QString &text) { return ask(parent, mbInformation, text); }
int Confirmation(QWidget *parent, const QString &text) { return ask(parent, mbConfirmation, text); }
int Question(QWidget *parent, const QString &text) { return ask(parent, mbQuestion, text); }

void SetAnswerer(TAnswerer a) { answerer() = std::move(a); }

TScriptedAnswers::TScriptedAnswers(QList<int> answers) : answers_(std::move(answers)) {
    SetAnswerer([this](TKind kind, const QString &text) {
        kinds_.append(kind);
        texts_.append(text);
        if (answers_.isEmpty()) return kind == mbInformation ? int(mrOk) : int(mrCancel);
        return answers_.size() > 1 ? answers_.takeFirst() : answers_.first();
    });
}

TScriptedAnswers::~TScriptedAnswers() { SetAnswerer({}); }

}  // namespace MessageBoxes
