#pragma once

// The row of toggles above the text view: the four ignore switches, the
// algorithm, moved-block detection, "× Anchors" while there are anchors, and
// the ignore-patterns chip. The bar shows the options and flags it is given;
// every change is handed to the page as new options or flags (changed by
// copy), and the page gives them back with setOptions and setFlags.

#include "diff/diff_types.h"
#include "views/text/bars/algorithm_menu.h"
#include "views/text/bars/ignore_pattern_flags.h"
#include "views/text/bars/option_chip.h"

#include <QWidget>
#include <functional>
#include <optional>

namespace kestrany {

class AppTextButton;
class IgnorePatternsDialog;
class PopupMenu;

using IgnorePatternFlagsCallback = std::function<void(const IgnorePatternFlags&)>;

// The algorithm's name, on while the algorithm is not the default histogram;
// a tap opens the algorithm menu below it.
class AlgorithmSelector : public OptionChip {
    Q_OBJECT
  public:
    AlgorithmSelector(DiffOptionsCallback onOptionsChanged, QWidget* parent = nullptr);
    void setState(const DiffOptions& options, const std::optional<QString>& semanticLanguage);
    const std::optional<QString>& semanticLanguage() const { return semanticLanguage_; }
    // What a tap does; returns the open menu.
    PopupMenu* openMenu();
    void retranslate();

  private:
    DiffOptions options_;
    std::optional<QString> semanticLanguage_;
    DiffOptionsCallback onOptionsChanged_;
};

// On while either switch is on or there are patterns; a tap opens the modal
// ignore-patterns dialog.
class IgnorePatternsChip : public OptionChip {
    Q_OBJECT
  public:
    IgnorePatternsChip(DiffOptionsCallback onOptionsChanged,
                       IgnorePatternFlagsCallback onFlagsChanged, QWidget* parent = nullptr);
    void setState(const DiffOptions& options, const IgnorePatternFlags& flags);
    // What a tap does; returns the open dialog, which deletes itself when closed.
    IgnorePatternsDialog* openDialog();
    void retranslate();

  private:
    DiffOptions options_;
    IgnorePatternFlags flags_;
    DiffOptionsCallback onOptionsChanged_;
    IgnorePatternFlagsCallback onFlagsChanged_;
};

class DiffOptionsBar : public QWidget {
    Q_OBJECT
  public:
    DiffOptionsBar(const DiffOptions& options, const IgnorePatternFlags& flags,
                   DiffOptionsCallback onOptionsChanged, IgnorePatternFlagsCallback onFlagsChanged,
                   const QString& leftPath, const QString& rightPath, QWidget* parent = nullptr);

    void setOptions(const DiffOptions& options);
    void setFlags(const IgnorePatternFlags& flags);
    void setPaths(const QString& leftPath, const QString& rightPath);
    const DiffOptions& options() const { return options_; }
    const IgnorePatternFlags& flags() const { return flags_; }

    OptionChip* ignoreCaseChip() const { return ignoreCase_; }
    OptionChip* ignoreLineEndingsChip() const { return ignoreLineEndings_; }
    OptionChip* ignoreTrailingWhitespaceChip() const { return ignoreTrailingWhitespace_; }
    OptionChip* ignoreAllWhitespaceChip() const { return ignoreAllWhitespace_; }
    AlgorithmSelector* algorithmSelector() const { return algorithm_; }
    OptionChip* movesChip() const { return moves_; }
    // Shown only while the options have anchors.
    AppTextButton* clearAnchorsButton() const { return clearAnchors_; }
    IgnorePatternsChip* ignorePatternsChip() const { return ignorePatterns_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();
    void retranslate();
    void hand(const DiffOptionsChanges& changes);

    DiffOptions options_;
    IgnorePatternFlags flags_;
    DiffOptionsCallback onOptionsChanged_;
    IgnorePatternFlagsCallback onFlagsChanged_;
    QString leftPath_;
    QString rightPath_;
    OptionChip* ignoreCase_;
    OptionChip* ignoreLineEndings_;
    OptionChip* ignoreTrailingWhitespace_;
    OptionChip* ignoreAllWhitespace_;
    AlgorithmSelector* algorithm_;
    OptionChip* moves_;
    QWidget* anchorsSeparator_;
    AppTextButton* clearAnchors_;
    IgnorePatternsChip* ignorePatterns_;
};

} // namespace kestrany
