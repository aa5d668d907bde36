/*
 * Checks how objects find their texts through a tree of QObjects and how a language switch reaches
 * them. A LocalizationScope is installed on an object, AppLocalizations::of climbs from an object
 * to the nearest scope, and setLocalizations replaces the texts, emits a signal and sends a
 * LanguageChange event.
 */
#include "ui/l10n/localization_scope.h"

#include <QEvent>
#include <QObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace kestrany {
namespace {

std::shared_ptr<const AppLocalizations> catalogue(QStringView code) {
    return lookupAppLocalizations(code);
}

TEST(LocalizationScopeTest, ScreensFindTheNearestScopeAbove) {
    // Parents are declared before children. Locals are destroyed in reverse, so a child leaves its
    // parent first and the parent never deletes an object on the stack.
    QObject root;
    QObject page(&root);
    QObject button(&page);
    new LocalizationScope(&root, catalogue(u"de"));

    ASSERT_NE(AppLocalizations::of(&button), nullptr);
    EXPECT_EQ(AppLocalizations::of(&button)->localeName(), u"de"_s);
    EXPECT_EQ(AppLocalizations::of(&root)->saveAction(), u"Speichern"_s);

    new LocalizationScope(&page, catalogue(u"ja"));
    EXPECT_EQ(AppLocalizations::of(&button)->localeName(), u"ja"_s);
    // The search goes upwards only, so the inner scope does not affect its parent.
    EXPECT_EQ(AppLocalizations::of(&root)->localeName(), u"de"_s);

    QObject outside;
    // Without a scope the result is null and not a default language, so callers must check it.
    EXPECT_EQ(AppLocalizations::of(&outside), nullptr);
    EXPECT_EQ(AppLocalizations::of(nullptr), nullptr);
}

TEST(LocalizationScopeTest, ChangingTheLanguageReachesEveryScreenAndAnnouncesIt) {
    QObject root;
    QObject page(&root);
    auto* scope = new LocalizationScope(&root, catalogue(u"de"));
    QSignalSpy changed(scope, &LocalizationScope::localizationsChanged);

    scope->setLocalizations(catalogue(u"es"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(AppLocalizations::of(&page)->localeName(), u"es"_s);
    EXPECT_EQ(LocalizationScope::on(&root), scope);
    // Unlike of, on looks at the given object alone and does not climb to the parent's scope.
    EXPECT_EQ(LocalizationScope::on(&page), nullptr);
}

// Counts the language changes it is sent; a widget root passes them on to
// every child, so this is what reaches the screens.
class LanguageChangeCounter : public QObject {
  public:
    int count = 0;
    QString languageSeen;

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) {
            ++count;
            // Sent after the switch: the screen reads the new texts.
            languageSeen = AppLocalizations::of(this)->localeName();
        }
        // The base class still gets the event, so ordinary handling is unaffected.
        return QObject::event(event);
    }
};

TEST(LocalizationScopeTest, ASwitchSendsTheRootOneLanguageChangeAfterTheNewTextsAreIn) {
    LanguageChangeCounter root;
    auto* scope = new LocalizationScope(&root, catalogue(u"de"));
    EXPECT_EQ(root.count, 0); // installing the first catalogue changes no language

    scope->setLocalizations(catalogue(u"fr"));
    // No event loop runs in this test, so the event must be delivered within setLocalizations; a
    // posted one would still be waiting here.
    EXPECT_EQ(root.count, 1);
    EXPECT_EQ(root.languageSeen, u"fr"_s);
}

} // namespace
} // namespace kestrany
