#pragma once

// The question asked when an SSH server presents a host key that neither
// known_hosts nor this session knows: the host, the key type and its SHA256
// fingerprint, for the user to compare with the one the server's owner
// published. Accept once (this session), accept and remember (also added to
// ~/.ssh/known_hosts) or cancel; Escape and closing the window cancel.
//
// DialogHostKeyPrompt is the window's HostKeyPrompt: give it to the
// HostKeyGate the dispatcher checks host keys through
// (NetworkRemoteDispatcher::setHostKeyGate, HostKeyGate::setPrompt).

#include "remote/core/known_hosts.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QLabel;

namespace kestrany {

class AppTextButton;

class HostKeyDialog : public QDialog {
    Q_OBJECT
  public:
    HostKeyDialog(const UnknownHostKey& key, QWidget* parent);

    std::optional<HostKeyDecision> decision() const { return decision_; }
    AppTextButton* button(HostKeyDecision decision) const;
    QString fingerprintText() const;

  Q_SIGNALS:
    // Exactly once, whichever way the dialog ends.
    void decided(kestrany::HostKeyDecision decision);

  public:
    void reject() override { choose(HostKeyDecision::cancel); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void choose(HostKeyDecision decision);

    std::optional<HostKeyDecision> decision_;
    QLabel* fingerprint_ = nullptr;
    AppTextButton* once_ = nullptr;
    AppTextButton* remember_ = nullptr;
    AppTextButton* cancel_ = nullptr;
};

// Opens a HostKeyDialog over the parent for every question (window-modal,
// without blocking the event loop) and answers with its decision. With the
// parent gone the question is answered with cancel.
class DialogHostKeyPrompt final : public HostKeyPrompt {
  public:
    explicit DialogHostKeyPrompt(QWidget* parent) : parent_(parent) {}
    void askUnknownHost(const UnknownHostKey& key,
                        std::function<void(HostKeyDecision)> answer) override;

  private:
    QPointer<QWidget> parent_;
};

} // namespace kestrany
