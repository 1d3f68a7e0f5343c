#include "fileops/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace MessageBoxes;

TEST(MessageBoxes, ScriptedAnswersRecordEachBoxAndRepeatTheLastAnswer) {
    TScriptedAnswers script({mrNo, mrYes});
    EXPECT_EQ(Question(nullptr, "a"), mrNo);
    EXPECT_EQ(Confirmation(nullptr, "b"), mrYes);
    EXPECT_EQ(Question(nullptr, "c"), mrYes);
    ASSERT_EQ(script.Count(), 3);
    EXPECT_EQ(script.Texts(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(script.Kinds(), (QList<TKind>{mbQuestion, mbConfirmation, mbQuestion}));
}

TEST(MessageBoxes, AnEmptyScriptCancelsQuestionsAndAcknowledgesInformation) {
    TScriptedAnswers script;
    EXPECT_EQ(Information(nullptr, "i"), mrOk);
    EXPECT_EQ(Confirmation(nullptr, "c"), mrCancel);
    EXPECT_EQ(Question(nullptr, "q"), mrCancel);
}

// The real box: its caption, its buttons per kind, and the numbers its buttons
// and the Escape key give.
TEST(MessageBoxes, TheRealBoxGivesTheNumbersOfItsButtons) {
    struct Case {
        TKind kind;
        QList<QMessageBox::StandardButton> buttons;
        QMessageBox::StandardButton press;  // NoButton: press Escape
        int answer;
    };
    const QList<Case> cases = {
        {mbInformation, {QMessageBox::Ok}, QMessageBox::Ok, mrOk},
        {mbConfirmation, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Ok, mrOk},
        {mbConfirmation, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::NoButton, mrCancel},
        {mbQuestion, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, QMessageBox::No, mrNo},
        {mbQuestion, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, QMessageBox::Yes, mrYes},
        {mbQuestion, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, QMessageBox::NoButton, mrCancel},
    };
    for (const Case &c : cases) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Halo压缩图片查看器"));
            EXPECT_EQ(box->text(), QStringLiteral("文本"));
            QList<QMessageBox::StandardButton> shown;
            for (QAbstractButton *b : box->buttons()) shown.append(box->standardButton(b));
            std::sort(shown.begin(), shown.end());
            auto want = c.buttons;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(shown, want);
            if (c.press == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(c.press)->click();
        });
        const int answer = c.kind == mbInformation   ? Information(nullptr, QStringLiteral("文本"))
                           : c.kind == mbConfirmation ? Confirmation(nullptr, QStringLiteral("文本"))
                                                      : Question(nullptr, QStringLiteral("文本"));
        EXPECT_TRUE(seen);
        EXPECT_EQ(answer, c.answer) << "kind " << int(c.kind) << " press " << int(c.press);
    }
}
