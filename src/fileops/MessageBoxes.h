// The viewer's message boxes: one place that shows them, so every command
// asks the same way (caption "Halo压缩图片查看器", application-modal) and tests
// can answer them without a box ever blocking in exec().
//
// Answers use the numbers the command code compares with: OK 1, Cancel 2,
// Yes 6, No 7.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace MessageBoxes {

enum TAnswer : int { mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };
enum TKind : int { mbInformation = 0, mbConfirmation = 1, mbQuestion = 2 };

// The caption of every box.
QString Caption();

// Information: one OK button. Returns mrOk.
int Information(QWidget *parent, const QString &text);
// Confirmation: OK and Cancel; Cancel (or closing the box) gives mrCancel.
int Confirmation(QWidget *parent, const QString &text);
// Question: Yes, No and Cancel; closing the box gives mrCancel.
int Question(QWidget *parent, const QString &text);

// Test seam. While an answerer is set, no box is shown: the answerer gets the
// kind and the text and its return value is the answer. Every box asked is
// also recorded, so tests can check what the user would have seen.
using TAnswerer = std::function<int(TKind kind, const QString &text)>;
void SetAnswerer(TAnswerer answerer);

// Sets an answerer that records each box and answers from `answers` in order
// (then repeats the last one; mrCancel when the list is empty).
class TScriptedAnswers {
public:
    explicit TScriptedAnswers(QList<int> answers = {});
    ~TScriptedAnswers();
    TScriptedAnswers(const TScriptedAnswers &) = delete;
    TScriptedAnswers &operator=(const TScriptedAnswers &) = delete;

    const QStringList &Texts() const { return texts_; }
    const QList<TKind> &Kinds() const { return kinds_; }
    int Count() const { return int(texts_.size()); }

private:
    QList<int> answers_;
    QStringList texts_;
    QList<TKind> kinds_;
};

}  // namespace MessageBoxes
