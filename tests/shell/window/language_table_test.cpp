// The whole window in each of the seven languages: the start page, a text page
// and a merge page, as a user opens them, show no English catalogue text where
// the language has its own. Each language is checked twice: chosen before the
// pages were built, and switched to while they are open. Only catalogue texts
// count: the fixed English texts (option glyphs, algorithm names, the Help
// tooltip, tab titles such as "File #1") are not in the catalogue.

#include "model/comparison_type.h"
#include "returning_user_store.h"
#include "shell/window/app_root.h"
#include "shell/window/home_screen.h"
#include "shell/window/start_page.h"
#include "support/shown_texts.h"
#include "support/temp_dir.h"
#include "ui/views/keyboard_shortcuts_dialog.h"
#include "views/merge/three_way_merge_page.h"
#include "views/text/text_compare_page.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace kestrany {
namespace {

using kestrany::testing::EnglishCatalogueTexts;
using kestrany::testing::shownTexts;
using kestrany::testing::TempDir;

// Which page a widget belongs to, for the report.
QString pageOf(const QWidget* widget) {
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        if (qobject_cast<const StartPage*>(at))
            return u"start page"_qs;
        if (qobject_cast<const TextComparePage*>(at))
            return u"text page"_qs;
        if (qobject_cast<const ThreeWayMergePage*>(at))
            return u"merge page"_qs;
        if (at->objectName() == u"keyboardShortcutsLayer")
            return u"shortcuts card"_qs;
        if (at->objectName() == u"restoreSessionDialog")
            return u"restore dialog"_qs;
    }
    return u"shell (toolbar, tab strip, file page)"_qs;
}

// The widget's class and object names up to the page, innermost last.
QString widgetPath(const QWidget* widget) {
    QStringList parts;
    for (const QWidget* at = widget; at != nullptr && parts.size() < 4; at = at->parentWidget()) {
        QString part = QString::fromLatin1(at->metaObject()->className()).remove(u"kestrany::"_qs);
        if (!at->objectName().isEmpty())
            part += u'#' + at->objectName();
        parts.prepend(part);
    }
    return parts.join(u" > "_qs);
}

class LanguageTable : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp.mkdir(u"run"_qs)));
        left = temp.write(u"left.txt"_qs, "one\ntwo\nthree\nfour\n");
        right = temp.write(u"right.txt"_qs, "one\nTWO\nthree\nfive\nsix\n");
        base = temp.write(u"base.txt"_qs, "a\nb\nc\n");
        ours = temp.write(u"ours.txt"_qs, "a\nB\nc\n");
        theirs = temp.write(u"theirs.txt"_qs, "a\nbb\nc\n");
        output = temp.filePath(u"merged.txt"_qs);
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", savedRuntime); }

    // Every English catalogue text the window shows now, "page: widget: text".
    // fixed: texts shown as they are in every language.
    std::map<QString, QStringList> englishShown(QWidget* root, QStringView language,
                                                const QString& when,
                                                const QStringList& fixed = {}) {
        const EnglishCatalogueTexts english(language);
        std::map<QString, QStringList> found;
        for (const auto& shown : shownTexts(root)) {
            if (fixed.contains(shown.text))
                continue;
            if (const std::optional<QString> key = english.keyOf(shown.text))
                found[pageOf(shown.widget)].append(
                    QStringLiteral("%1: %2 %3 \"%4\" (%5)")
                        .arg(when, widgetPath(shown.widget), shown.how, shown.text, *key));
        }
        return found;
    }

    void report(const std::map<QString, QStringList>& found, QStringView language) {
        for (const auto& [page, lines] : found) {
            QStringList unique = lines;
            unique.removeDuplicates();
            ADD_FAILURE() << "English on the " << page.toStdString() << " in \""
                          << language.toString().toStdString() << "\":\n  "
                          << unique.join(u"\n  "_qs).toStdString();
        }
    }

    // Runs act on the widget that find answers, once the event loop shows it
    // (inside a modal dialog's own loop); true once it ran.
    static bool whenShown(const std::function<QWidget*()>& find,
                          const std::function<void(QWidget*)>& act,
                          const std::function<void()>& open) {
        bool ran = false;
        QTimer poll;
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* shown = find();
            if (shown == nullptr || !shown->isVisible())
                return;
            poll.stop();
            act(shown);
            ran = true;
        });
        poll.start();
        open();
        return QTest::qWaitFor([&] { return ran; }, 10000);
    }

    static void merge(std::map<QString, QStringList>& into,
                      const std::map<QString, QStringList>& more) {
        for (const auto& [page, lines] : more)
            into[page] += lines;
    }

    TempDir temp;
    QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QString left, right, base, ours, theirs, output;
};

TEST_P(LanguageTable, NoEnglishCatalogueTextWhereTheLanguageHasItsOwn) {
    const QString language = QString::fromLatin1(GetParam());
    // Switched to while the pages are open: the next language of the table.
    static const QStringList languages = {u"de"_qs, u"en"_qs, u"es"_qs, u"fr"_qs,
                                          u"ja"_qs, u"pt"_qs, u"zh"_qs};
    const QString switchedTo = languages.at((languages.indexOf(language) + 1) % languages.size());

    kestrany::testing::ReturningUserStore store(temp.filePath(u"prefs.ini"_qs));
    store.setValue(u"locale"_qs, language);
    MemorySecureStore secrets;
    AppRoot root(store, secrets, AppLaunch{});
    root.resize(1200, 800);
    root.show();
    QTRY_VERIFY(root.settings().isLoaded());
    ASSERT_EQ(root.texts().localeName(), language);

    std::map<QString, QStringList> found = englishShown(&root, language, u"start"_qs);

    // The shell's dialogs over the start page: the shortcuts card (its table is
    // fixed English) and the offer to restore the last session.
    QStringList cardRows;
    for (const auto& [action, keys] : keyboardShortcutRows())
        cardRows << action << keys;
    EXPECT_TRUE(whenShown([&] { return root.findChild<QWidget*>(u"keyboardShortcutsLayer"_qs); },
                          [&](QWidget* layer) {
                              merge(found,
                                    englishShown(layer, language, u"shortcuts card"_qs, cardRows));
                              QTest::keyClick(layer, Qt::Key_Escape);
                          },
                          [&] { Q_EMIT root.home().shortcutsRequested(); }));
    EXPECT_TRUE(whenShown([] { return QApplication::activeModalWidget(); },
                          [&](QWidget* dialog) {
                              merge(found, englishShown(dialog, language, u"restore offer"_qs));
                              static_cast<QDialog*>(dialog)->reject();
                          },
                          [&] { askRestoreSession(&root.home(), 3); }));

    root.appState().newTab(ComparisonType::file, std::nullopt, left, right);
    QTRY_VERIFY(root.findChild<TextComparePage*>() != nullptr);
    auto* text = root.findChild<TextComparePage*>();
    QTRY_VERIFY(!text->isLoading() && text->rows() != nullptr);
    QTRY_VERIFY(text->isVisible());
    merge(found, englishShown(&root, language, u"text tab"_qs));

    root.appState().openThreeWayTab(base, ours, output, theirs);
    QTRY_VERIFY(root.findChild<ThreeWayMergePage*>() != nullptr);
    auto* mergePage = root.findChild<ThreeWayMergePage*>();
    QTRY_VERIFY(!mergePage->isLoading() && mergePage->isVisible());
    merge(found, englishShown(&root, language, u"merge tab"_qs));
    report(found, language);

    // The same pages, switched to the next language while open.
    root.settings().setLocale(switchedTo);
    ASSERT_EQ(root.texts().localeName(), switchedTo);
    std::map<QString, QStringList> afterSwitch;
    merge(afterSwitch, englishShown(&root, switchedTo, u"merge tab after a switch"_qs));
    root.tabs().selectTab(0);
    QTRY_VERIFY(text->isVisible());
    merge(afterSwitch, englishShown(&root, switchedTo, u"text tab after a switch"_qs));
    root.tabs().closeTab(1);
    root.tabs().closeTab(0);
    QTRY_VERIFY(root.findChild<StartPage*>()->isVisible());
    merge(afterSwitch, englishShown(&root, switchedTo, u"start after a switch"_qs));
    report(afterSwitch, switchedTo);
}

INSTANTIATE_TEST_SUITE_P(SevenLanguages, LanguageTable,
                         ::testing::Values("de", "en", "es", "fr", "ja", "pt", "zh"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace kestrany
