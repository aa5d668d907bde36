#pragma once

// The question asked when a compared file was changed by another program:
// reload it, keep the unsaved edits, or discard them. An alert dialog that
// neither a click outside it nor Escape dismisses; each button closes it with
// its answer.

#include <QDialog>
#include <optional>

namespace kestrany {

class AppTextButton;

enum class ExternalChangeAction { reload, keep, discard };

class ExternalChangeDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ExternalChangeDialog(QWidget* parent);

    std::optional<ExternalChangeAction> answer() const { return answer_; }
    // The three buttons in their order: reload, keep, discard.
    AppTextButton* button(ExternalChangeAction action) const;

  Q_SIGNALS:
    void answered(kestrany::ExternalChangeAction action);

  protected:
    void reject() override {} // Escape and close requests do nothing
    void paintEvent(QPaintEvent* event) override;

  private:
    void choose(ExternalChangeAction action);

    std::optional<ExternalChangeAction> answer_;
    AppTextButton* reload_ = nullptr;
    AppTextButton* keep_ = nullptr;
    AppTextButton* discard_ = nullptr;
};

} // namespace kestrany
