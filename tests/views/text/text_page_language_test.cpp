// The text page in every language: no text of another language where the
// catalogue has the page's own (widget texts, tooltips and what the page
// paints), for a page placed in the window after it was built and after the
// language changes under it.

#include "views/text/text_compare_page.h"

#include "support/shown_texts.h"
#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "views/host/memory_page_host.h"
#include "views/text/bars/diff_options_bar.h"
#include "views/text/bars/ignore_patterns_dialog.h"
#include "views/text/bars/popup_menu.h"
#include "views/text/text_diff_view.h"
#include "views/text/view_chrome.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::TempDir;

constexpr int kTimeoutMs = 20000;
const QStringList kLanguages = {u"de"_s, u"en"_s, u"es"_s, u"fr"_s, u"ja"_s, u"pt"_s, u"zh"_s};

// The texts, folded for comparison, that the page must not show in
// `language`: every other language's text of each constant message where it
// differs from this language's own, unless this language uses it elsewhere.
QSet<QString> foreignTexts(const QString& language) {
    QFile file(QStringLiteral(KESTRANY_CATALOGUE_PATH));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray messages = QJsonDocument::fromJson(file.readAll())[u"messages"_s].toArray();
    QSet<QString> foreign;
    QSet<QString> own;
    for (const QJsonValue& message : messages) {
        const QJsonObject texts = message[u"texts"_s].toObject();
        const QJsonValue mine = texts[language];
        if (!mine.isString() || mine.toString().contains(u'{'))
            continue;
        const QString folded = mine.toString().trimmed().toCaseFolded();
        own.insert(folded);
        for (const QString& other : kLanguages) {
            const QJsonValue text = texts[other];
            if (other == language || !text.isString())
                continue;
            const QString otherFolded = text.toString().trimmed().toCaseFolded();
            if (otherFolded != folded)
                foreign.insert(otherFolded);
        }
    }
    return foreign - own;
}

QStringList shownTexts(QWidget* top) {
    QStringList texts;
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* widget : widgets) {
        if (!widget->isVisibleTo(top) && widget != top && !widget->isWindow())
            continue;
        texts << widget->toolTip() << widget->accessibleName();
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            texts << edit->placeholderText();
        if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
            texts << edit->placeholderText();
        for (QAction* action : widget->actions())
            texts << action->text() << action->toolTip();
    }
    testing::TextRecordingDevice device(top->size().expandedTo(QSize(1, 1)));
    top->render(&device);
    // Icons are glyphs of the icon font spelt by their names.
    for (const testing::TextRecordingEngine::Item& item : device.engine.items)
        if (item.fontFamily != u"Material Icons"_s)
            texts << item.text;
    return texts;
}

// The other languages' catalogue texts among what the page and its open
// pop-ups show.
QStringList foreignLeftovers(QWidget* page, const QString& language) {
    const QSet<QString> foreign = foreignTexts(language);
    QStringList found;
    QList<QWidget*> tops{page};
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != page && page->isAncestorOf(top->parentWidget()))
            tops.append(top);
    for (QWidget* top : tops)
        for (const QString& text : shownTexts(top)) {
            const QString folded = text.trimmed().toCaseFolded();
            if (!folded.isEmpty() && foreign.contains(folded) && !found.contains(text))
                found.append(text);
        }
    return found;
}

class TextPageLanguageTest : public ::testing::TestWithParam<QString> {
  protected:
    TextPageLanguageTest() {
        scope_ = new LocalizationScope(&root_, std::shared_ptr<const AppLocalizations>(
                                                   AppLocalizations::delegate.load(GetParam())));
        new QVBoxLayout(&root_);
        root_.resize(1000, 600);
        root_.show();
    }
    ~TextPageLanguageTest() override {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &root_ && top->isVisible() && top->parentWidget())
                top->close();
        page_.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Built outside the window, as the shell builds a tab's page, then placed.
    TextComparePage& open() {
        const QString left = dir_.write(u"a.rs"_s, "fn main() {\n    let x = 1;\n}\n");
        const QString right = dir_.write(u"b.rs"_s, "fn main() {\n    let x = 2;\n}\n");
        host_.addTab(left, right);
        page_ = std::make_unique<TextComparePage>(host_.tabs().last(), host_, nullptr);
        int finished = 0;
        QObject::connect(page_.get(), &TextComparePage::runFinished, page_.get(),
                         [&finished] { ++finished; });
        root_.layout()->addWidget(page_.get());
        page_->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished > 0; }, kTimeoutMs));
        QCoreApplication::processEvents();
        return *page_;
    }

    // Opens the page's menus and dialogs: the algorithm menu, the export menu,
    // the view-options dialog and the search row.
    void openEverything(TextComparePage& page) {
        page.view()->openSearch();
        QWidget* chip = page.optionsBar()->algorithmSelector();
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
        if (auto* exportControl = page.findChild<ExportControl*>())
            exportControl->openMenu();
        if (auto* patterns = page.optionsBar()->findChild<IgnorePatternsChip*>())
            patterns->openDialog();
        QCoreApplication::processEvents();
    }

    void expectLanguage(TextComparePage& page, const QString& language) {
        const QStringList left = foreignLeftovers(&page, language);
        EXPECT_TRUE(left.isEmpty())
            << language.toStdString() << ": " << left.join(u" | "_s).toStdString();
    }

    TempDir dir_;
    MemoryPageHost host_;
    QWidget root_;
    LocalizationScope* scope_ = nullptr;
    std::unique_ptr<TextComparePage> page_;
};

TEST_P(TextPageLanguageTest, PlacedPageShowsNoEnglishCatalogueText) {
    TextComparePage& page = open();
    openEverything(page);
    expectLanguage(page, GetParam());
}

TEST_P(TextPageLanguageTest, SwitchingTheLanguageRepaintsThePage) {
    TextComparePage& page = open();
    // To the next language in the list, with the menus and dialogs open.
    const QString next = kLanguages[(kLanguages.indexOf(GetParam()) + 1) % kLanguages.size()];
    openEverything(page);
    scope_->setLocalizations(
        std::shared_ptr<const AppLocalizations>(AppLocalizations::delegate.load(next)));
    QCoreApplication::processEvents();
    expectLanguage(page, next);
}

INSTANTIATE_TEST_SUITE_P(Languages, TextPageLanguageTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<QString>& info) {
                             return info.param.toStdString();
                         });

TEST(TextPageLanguageSelfTest, TheCatalogueIsReadAndForeignTextsAreSpotted) {
    const QSet<QString> foreign = foreignTexts(u"de"_s);
    EXPECT_GT(foreign.size(), 100);
    EXPECT_TRUE(foreign.contains(u"moves"_s));
    EXPECT_FALSE(foreign.contains(u"verschiebungen"_s)); // German's own "Moves"
    // A painted text is seen: a widget painting an English catalogue text is caught.
    struct Painter : QWidget {
        void paintEvent(QPaintEvent*) override {
            QPainter(this).drawText(QPointF(4, 14), u"View Options"_s);
        }
    } widget;
    widget.resize(200, 30);
    EXPECT_TRUE(shownTexts(&widget).contains(u"View Options"_s));
}

} // namespace
} // namespace kestrany
