// The merge page's texts in every language, and the controls of its output pane.

#include "views/merge/three_way_merge_page.h"

#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "ui/views/icon_buttons.h"
#include "ui/views/palette.h"
#include "ui/views/progress_panel.h"
#include "views/host/memory_page_host.h"
#include "views/merge/conflict_resolution_bar.h"
#include "views/merge/merge_block_list.h"
#include "views/merge/merge_rows_view.h"
#include "views/merge/merge_split.h"
#include "views/merge/unresolved_save_dialog.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using testing::TempDir;

// The order matters to the switching test, which goes from each language to the one after it and
// from the last back to the first.
const QStringList kLanguages = {QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"),
                                QStringLiteral("fr"), QStringLiteral("ja"), QStringLiteral("pt"),
                                QStringLiteral("zh")};

// Every text of the catalogue as a whole-text pattern per language; a
// placeholder stands for any text.
class CataloguePatterns {
  public:
    // Reads the catalogue from a path set at build time. A message can have a plain text per
    // language, plural forms per language, or both, and each becomes a pattern of its own. EXPECT
    // is used because gtest's ASSERT macros return from the function and do not compile in a
    // constructor. If the file cannot be opened, the test has failed already and the pattern lists
    // stay empty.
    CataloguePatterns() {
        QFile file(QStringLiteral(KESTRANY_CATALOGUE_PATH));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonArray messages =
            QJsonDocument::fromJson(file.readAll()).object().value(u"messages").toArray();
        for (const QJsonValue& value : messages) {
            const QJsonObject message = value.toObject();
            const QJsonObject texts = message.value(u"texts").toObject();
            const QJsonObject forms = message.value(u"forms").toObject();
            for (const QString& language : kLanguages) {
                QStringList variants;
                if (texts.contains(language))
                    variants.append(texts.value(language).toString());
                for (const QJsonValue& form : forms.value(language).toObject())
                    variants.append(form.toString());
                for (const QString& text : variants)
                    patterns_[language].append(patternOf(text));
            }
        }
    }

    // Whether text is an English catalogue text that the language has a text
    // of its own for: it matches an English text and no text of the language.
    bool isEnglishLeak(const QString& text, const QString& language) const {
        // The expression below would give false for English anyway; returning here saves matching
        // the text twice.
        if (language == u"en")
            return false;
        // The second half lets through words that are spelt alike in both languages. A text that
        // matches no English pattern, as a file name normally does, is not reported either.
        return matchesAny(text, QStringLiteral("en")) && !matchesAny(text, language);
    }

  private:
    // Turns a catalogue text into an anchored pattern. Escaping has to come first, or it would
    // also escape the inserted ".+" and the placeholder would match just those two characters.
    static QRegularExpression patternOf(const QString& text) {
        QString pattern = QRegularExpression::escape(text);
        // Escaping has put a backslash before each brace, so {name} now reads \{name\}, and that
        // is the form searched for. The replacement needs at least one character, so a text with
        // an empty value in it does not match.
        pattern.replace(QRegularExpression(QStringLiteral(R"(\\\{\w+\\\})")), QStringLiteral(".+"));
        return QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"));
    }
    // A language without an entry yields an empty list and therefore no match.
    bool matchesAny(const QString& text, const QString& language) const {
        for (const QRegularExpression& pattern : patterns_.value(language))
            if (pattern.match(text).hasMatch())
                return true;
        return false;
    }
    // Keyed by language code; filled in the constructor and only read afterwards.
    QHash<QString, QList<QRegularExpression>> patterns_;
};

// The texts a widget and its descendants show: labels, button labels,
// tooltips, placeholders; also without a leading mark such as an arrow.
QStringList shownTexts(const QWidget& root) {
    QStringList texts;
    // findChildren returns descendants at any depth but not the root itself, so the root is put in
    // first.
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<QWidget*>())
        widgets.append(child);
    for (const QWidget* widget : widgets) {
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts.append(label->text());
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            texts.append(button->text());
        if (const auto* field = qobject_cast<const QLineEdit*>(widget))
            texts.append(field->placeholderText());
        // Outside the type checks, since a widget of any type can have a tooltip.
        texts.append(widget->toolTip());
    }
    QStringList all;
    // Letters and digits are matched by Unicode class, so Japanese and Chinese texts are not
    // stripped as if they were marks.
    static const QRegularExpression leadingMark(QStringLiteral(R"(^[^\p{L}\p{N}]+)"));
    for (const QString& text : texts) {
        if (text.trimmed().isEmpty())
            continue;
        all.append(text);
        // The patterns cover whole texts, so a button reading "↑ Save" would never match the entry
        // "Save". Both forms are returned; a text made of marks alone has no bare form and appears
        // once.
        QString bare = text;
        bare.remove(leadingMark);
        if (bare != text && !bare.isEmpty())
            all.append(bare);
    }
    return all;
}

// A window with a localisation scope, as the app root is, holding one merge page
// of a merge with one open conflict.
struct MergeWindow {
    // Both sides change line B differently, which gives the single conflict. The constructor
    // returns once the merge has finished, so a test can read texts and counts straight away.
    explicit MergeWindow(const QString& language) {
        scope = new LocalizationScope(&window, lookupAppLocalizations(language));
        auto* layout = new QVBoxLayout(&window);
        host.addMergeTab(dir.write(QStringLiteral("base.txt"), "A\nB\nC\n"),
                         dir.write(QStringLiteral("left.txt"), "A\nx\nC\n"),
                         dir.write(QStringLiteral("right.txt"), "A\ny\nC\n"),
                         dir.filePath(QStringLiteral("out.txt")));
        // Built outside the window and placed in it afterwards, as the tab host does.
        page = new ThreeWayMergePage(host.tabs().last(), host);
        // The layout makes the window the parent of the page, which from here on owns and deletes
        // it.
        layout->addWidget(page);
        window.resize(1000, 700);
        window.show();
        // The merge runs in the background; the events processed next let pending layout and
        // updates happen before a test looks at the page.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !page->isLoading(); }, 10000));
        QCoreApplication::processEvents();
    }

    // The column labels of the rows header are asked for separately, because shownTexts reads just
    // labels, buttons, line edits and tooltips.
    QStringList texts() const {
        QStringList all = shownTexts(*page);
        all.append(page->rowsView()->header()->labels());
        return all;
    }

    // The order of the members counts: they are destroyed from the last to the first, so the
    // window takes the page with it while the host the page refers to, and the files, still exist.
    TempDir dir;
    MemoryPageHost host;
    QWidget window;
    LocalizationScope* scope = nullptr;
    ThreeWayMergePage* page = nullptr;
};

TEST(MergePageLanguage, NoEnglishCatalogueTextWhereTheLanguageHasItsOwn) {
    const CataloguePatterns catalogue;
    for (int i = 0; i < kLanguages.size(); ++i) {
        const QString& language = kLanguages.at(i);
        SCOPED_TRACE(language.toStdString());
        MergeWindow merge(language);
        // The shown language is compared first because the leak check cannot fail for English.
        // After the switch from German to English, that comparison is what proves the page
        // followed.
        const auto check = [&](const QString& shownLanguage) {
            EXPECT_EQ(merge.page->shownLanguage(), shownLanguage);
            for (const QString& text : merge.texts())
                EXPECT_FALSE(catalogue.isEnglishLeak(text, shownLanguage))
                    << shownLanguage.toStdString() << ": " << text.toStdString();
        };
        check(language);
        // Switching the language repaints the open page.
        const QString next = kLanguages.at((i + 1) % kLanguages.size());
        merge.scope->setLocalizations(lookupAppLocalizations(next));
        QCoreApplication::processEvents();
        check(next);
    }
}

TEST(MergePageLanguage, TheGermanPageSaysItInGerman) {
    // A near miss of the table above: the same page must not only avoid English
    // but show these texts.
    MergeWindow merge(QStringLiteral("de"));
    EXPECT_EQ(merge.page->inputLabel(MergeSide::left)->text(), QStringLiteral("LINKS (UNSERE)"));
    EXPECT_EQ(merge.page->rowsView()->header()->labels().first(), QStringLiteral("LINKS (UNSERE)"));
    EXPECT_EQ(merge.page->statusChip()->text(), QStringLiteral("1 Konflikt"));
    // No events are processed between the switch and the reads below, so the page has to replace
    // these texts within the call itself.
    merge.scope->setLocalizations(lookupAppLocalizations(u"en"));
    EXPECT_EQ(merge.page->inputLabel(MergeSide::left)->text(), QStringLiteral("LEFT (OURS)"));
    EXPECT_EQ(merge.page->saveButton()->text(), QStringLiteral("Save output"));
}

TEST(MergePageLanguage, TheSaveQuestionSpeaksTheLanguage) {
    const CataloguePatterns catalogue;
    for (const QString& language : kLanguages) {
        SCOPED_TRACE(language.toStdString());
        const std::unique_ptr<AppLocalizations> texts = lookupAppLocalizations(language);
        // The dialog is never shown: its texts must be complete after construction. The
        // localizations are declared before it and so outlive it.
        UnresolvedSaveDialog dialog(3, *texts);
        EXPECT_EQ(dialog.titleLabel()->text(), texts->saveWithUnresolvedConflicts(3));
        // The expected title above comes from the same catalogue, so it would also agree with a
        // translation that lost its number. This line catches that.
        EXPECT_TRUE(dialog.titleLabel()->text().contains(u'3'));
        for (const QString& text : shownTexts(dialog))
            EXPECT_FALSE(catalogue.isEnglishLeak(text, language)) << text.toStdString();
    }
}

// ---- the output pane's controls ----

TEST(MergeOutputPane, ConflictButtonsAreSmallIconButtonsShownOnlyWithConflicts) {
    MergeWindow merge(QStringLiteral("en"));
    ThreeWayMergePage& page = *merge.page;
    for (HoverIconButton* button : {page.previousConflictButton(), page.nextConflictButton()}) {
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->size(), QSize(20, 20));
        // isVisible is true only if all parents are visible too, so this relies on the window
        // having been shown.
        EXPECT_TRUE(button->isVisible());
    }
    EXPECT_EQ(page.previousConflictButton()->toolTip(), QStringLiteral("Previous conflict"));
    EXPECT_EQ(page.nextConflictButton()->toolTip(), QStringLiteral("Next conflict"));
    EXPECT_EQ(page.saveButton()->iconName(), QStringLiteral("save"));
    EXPECT_EQ(page.saveButton()->colour(), AppColours::accent);

    // Group 0 is the only conflict, so resolving it leaves nothing to navigate to. The checks
    // below follow without a wait: buttons and chip must react within the click.
    QTest::mouseClick(page.rowsView()->conflictBarFor(0)->buttons()->button(AcceptMode::left),
                      Qt::LeftButton);
    EXPECT_FALSE(page.previousConflictButton()->isVisible());
    EXPECT_FALSE(page.nextConflictButton()->isVisible());
    EXPECT_EQ(page.statusChip()->text(), QStringLiteral("All resolved"));
}

TEST(MergeOutputPane, AnIconButtonTintsItselfOnlyWhileHovered) {
    QWidget window;
    auto* button = new HoverIconButton(QStringLiteral("keyboard_arrow_up"), QStringLiteral("Up"),
                                       std::nullopt, &window);
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The real pointer may already be over the new window, so the test starts from a forced leave.
    // Enter and leave are then sent straight to the button, which keeps the result independent of
    // the desktop.
    QEvent away(QEvent::Leave); // wherever the pointer happens to be
    QCoreApplication::sendEvent(button, &away);
    EXPECT_EQ(button->fillColour().alpha(), 0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(button, &enter);
    ASSERT_TRUE(button->isHovered());
    QColor tint = AppColours::accent;
    tint.setAlphaF(0.15);
    // The comparison includes alpha, so the tint has to be the accent colour at exactly 15
    // percent.
    EXPECT_EQ(button->fillColour(), tint);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->fillColour().alpha(), 0);
}

TEST(MergeOutputPane, TheSplitHandleTintsWhileDraggedAndStopsAtTheLimits) {
    MergeWindow merge(QStringLiteral("en"));
    MergeSplit* split = merge.page->split();
    MergeSplitHandle* handle = split->mergeHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->height(), 6);
    EXPECT_EQ(handle->cursor().shape(), Qt::SplitVCursor);
    EXPECT_NEAR(split->splitFraction(), 0.55, 0.01);
    // The sum of the two panes leaves out the handle between them. Pixel rounding makes the real
    // ratio differ slightly from 0.55, hence the tolerance.
    const int total = split->sizes().value(0) + split->sizes().value(1);
    EXPECT_NEAR(double(split->sizes().value(0)) / total, 0.55, 0.01);

    const AppPalette& palette = paletteOf(handle);
    EXPECT_EQ(handle->fillColour(), palette.border);
    const QPoint grip = handle->gripRect().center().toPoint();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    EXPECT_TRUE(handle->isDragging());
    QColor tint = AppColours::accent;
    tint.setAlphaF(0.3);
    EXPECT_EQ(handle->fillColour(), tint);
    // Far beyond the top: the rows list keeps 20 % of the height.
    QMouseEvent up(QEvent::MouseMove, QPointF(grip.x(), -2000),
                   handle->mapToGlobal(QPointF(grip.x(), -2000)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
    // In a move event the changed button is NoButton, while the held buttons must contain the left
    // one for the move to count as a drag. Sending it directly allows a position far outside the
    // window.
    QCoreApplication::sendEvent(handle, &up);
    EXPECT_NEAR(split->splitFraction(), 0.2, 0.01);
    // The same drag goes on without a new press, so stopping at the upper limit must not have
    // ended it. The lower limit leaves the output pane 20 percent.
    QMouseEvent down(QEvent::MouseMove, QPointF(grip.x(), 4000),
                     handle->mapToGlobal(QPointF(grip.x(), 4000)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &down);
    EXPECT_NEAR(split->splitFraction(), 0.8, 0.01);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip);
    EXPECT_FALSE(handle->isDragging());
    EXPECT_EQ(handle->fillColour(), palette.border);
}

} // namespace
} // namespace kestrany
