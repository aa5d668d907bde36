/*
 * Drives the unknown-host-key question with synthetic clicks and keys, first on the dialog itself,
 * then through the prompt that opens it over a window. Answers are gathered in a vector rather
 * than a flag, so a missing or repeated callback fails the comparison just as a wrong one does.
 */
#include "ui/views/buttons.h"
#include "views/ssh/host_key_dialog.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kestrany;

namespace {

// The fingerprint must stay equal to the literal in the first test, which expects it after the key
// type and one space.
UnknownHostKey sampleKey(int port = 2222) {
    return {QStringLiteral("build.example"), port, QStringLiteral("ssh-ed25519"),
            QStringLiteral("SHA256:ZkAslGjFiUHdGf/WUL8rQvkib4PTvQatUV0OUQSncCA")};
}

TEST(HostKeyDialogTest, ShowsTheFingerprintAndAnswersOnceByButton) {
    const struct {
        HostKeyDecision decision;
        int result;
    } cases[] = {{HostKeyDecision::acceptOnce, QDialog::Accepted},
                 {HostKeyDecision::acceptAndRemember, QDialog::Accepted},
                 {HostKeyDecision::cancel, QDialog::Rejected}};
    for (const auto& c : cases) {
        QWidget window;
        window.resize(600, 400);
        window.show();
        // Declared after its parent window so that it is destroyed first; in the other order the
        // window would try to delete an object on the stack.
        HostKeyDialog dialog(sampleKey(), &window);
        std::vector<HostKeyDecision> answers;
        QObject::connect(&dialog, &HostKeyDialog::decided,
                         [&](HostKeyDecision d) { answers.push_back(d); });
        dialog.open();
        EXPECT_EQ(dialog.fingerprintText(),
                  QStringLiteral("ssh-ed25519 SHA256:ZkAslGjFiUHdGf/WUL8rQvkib4PTvQatUV0OUQSncCA"));
        QTest::mouseClick(dialog.button(c.decision), Qt::LeftButton);
        // A second press (or Escape) after the answer changes nothing.
        QTest::mouseClick(dialog.button(HostKeyDecision::acceptOnce), Qt::LeftButton);
        // In the cancel case the extra press lands on acceptOnce, yet the list must still hold one
        // cancel and the result stay Rejected.
        EXPECT_EQ(answers, std::vector<HostKeyDecision>{c.decision});
        EXPECT_EQ(dialog.decision(), c.decision);
        EXPECT_EQ(dialog.result(), c.result);
    }
}

TEST(HostKeyDialogTest, EscapeCancels) {
    QWidget window;
    window.show();
    HostKeyDialog dialog(sampleKey(22), &window);
    dialog.open();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.decision(), HostKeyDecision::cancel);
}

TEST(DialogHostKeyPromptTest, AnswersFromTheDialogOrCancelsWhenTheWindowGoes) {
    auto window = std::make_unique<QWidget>();
    window->show();
    DialogHostKeyPrompt prompt(window.get());
    std::vector<HostKeyDecision> answers;
    prompt.askUnknownHost(sampleKey(), [&](HostKeyDecision d) { answers.push_back(d); });
    auto* dialog = window->findChild<HostKeyDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(answers.empty()); // the event loop is not blocked on the answer
    QTest::mouseClick(dialog->button(HostKeyDecision::acceptAndRemember), Qt::LeftButton);
    EXPECT_EQ(answers, std::vector<HostKeyDecision>{HostKeyDecision::acceptAndRemember});

    answers.clear();
    prompt.askUnknownHost(sampleKey(), [&](HostKeyDecision d) { answers.push_back(d); });
    // No event loop runs before the check, so the cancel has to arrive during the window's
    // destruction.
    window.reset(); // the window closes with the question open
    EXPECT_EQ(answers, std::vector<HostKeyDecision>{HostKeyDecision::cancel});
    answers.clear();
    // The prompt has outlived its window here and must answer cancel within the call, without
    // opening a dialog.
    prompt.askUnknownHost(sampleKey(), [&](HostKeyDecision d) { answers.push_back(d); });
    EXPECT_EQ(answers, std::vector<HostKeyDecision>{HostKeyDecision::cancel});
}

} // namespace
