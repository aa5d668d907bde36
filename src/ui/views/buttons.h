#pragma once

// The program's three button kinds. Each is given its label and an optional
// action; a button without an action is shown disabled. Colours are taken from
// the palette in effect on every paint.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <functional>
#include <optional>

namespace kestrany {

class HoverFlag;

using ButtonAction = std::function<void()>;

// Shared behaviour: the action, the hover flag, the focus highlight.
class AppButtonBase : public QAbstractButton {
    Q_OBJECT
  public:
    void setLabel(const QString& label);
    QString label() const { return text(); }
    // An empty action disables the button.
    void setOnPressed(ButtonAction onPressed);
    bool isHovered() const;

  protected:
    AppButtonBase(const QString& label, ButtonAction onPressed, QWidget* parent);
    // The focus highlight is shown only after keyboard navigation, as usual.
    bool showsFocusRing() const;

  private:
    ButtonAction onPressed_;
    HoverFlag* hover_;
};

// A filled button in the accent with its label in black.
class PrimaryButton : public AppButtonBase {
    Q_OBJECT
  public:
    PrimaryButton(const QString& label, ButtonAction onPressed, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A flat text button; colour defaults to the palette's textSecondary.
class AppTextButton : public AppButtonBase {
    Q_OBJECT
  public:
    AppTextButton(const QString& label, ButtonAction onPressed,
                  std::optional<QColor> colour = std::nullopt,
                  std::optional<QFont::Weight> weight = std::nullopt, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QColor effectiveColour() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QFont labelFont() const;
    std::optional<QColor> colour_;
    QFont::Weight weight_;
};

// An outlined button with a Material icon (by name, e.g. "bug_report") before
// its label; colour defaults to the palette's textSecondary.
class OutlinedIconButton : public AppButtonBase {
    Q_OBJECT
  public:
    OutlinedIconButton(const QString& iconName, const QString& label, ButtonAction onPressed,
                       std::optional<QColor> colour = std::nullopt, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QString iconName() const { return iconName_; }
    QColor effectiveColour() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString iconName_;
    std::optional<QColor> colour_;
};

} // namespace kestrany
