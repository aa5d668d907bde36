// The encoding status bar: what each side shows and which override a menu
// choice hands to the page.

#include "views/text/bars/encoding_status_bar.h"

#include "views/text/bars/popup_menu.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;

using Choice = std::optional<QString>;

// Records what the bar hands out for each side. An empty vector means nothing was handed on, while
// a vector holding std::nullopt means the automatic choice was, so the two must not be confused.
class EncodingBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(600, 100);
        // The window owns the bar as its Qt parent, so the raw pointer needs no delete and is
        // valid only as long as the window lives.
        bar = new EncodingStatusBar([this](const Choice& c) { left.push_back(c); },
                                    [this](const Choice& c) { right.push_back(c); }, window.get());
        bar->resize(600, 24);
        window->show();
    }

    // Opens the side's menu and clicks the entry with the label; false when absent.
    bool choose(EncodingMenuButton* button, const QString& label) {
        PopupMenu* menu = button->openMenu(button->mapToGlobal(QPoint(2, 2)));
        for (PopupMenuEntry* entry : menu->entries()) {
            if (entry->item().label != label)
                continue;
            QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
            // Deferred deletions normally wait for an event loop, so they are run here by hand.
            // The entry and its menu may be gone afterwards, which is why the function returns
            // without touching them again.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return true;
        }
        menu->close();
        return false;
    }

    std::unique_ptr<QWidget> window;
    EncodingStatusBar* bar = nullptr;
    std::vector<Choice> left;
    std::vector<Choice> right;
};

TEST_F(EncodingBarTest, ShowsEncodingAndLineEndingOrADashForEach) {
    // A side is given as encoding, line ending and override. The right side has none of them, so
    // both its texts fall back to a dash but keep the arrow and the separator.
    bar->setSides({u"UTF-8"_s, u"CRLF"_s, std::nullopt},
                  {std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(bar->leftButton()->encodingText(), u"UTF-8 ▾"_s);
    EXPECT_EQ(bar->leftButton()->lineEndingText(), u"  ·  CRLF"_s);
    EXPECT_EQ(bar->rightButton()->encodingText(), u"– ▾"_s);
    EXPECT_EQ(bar->rightButton()->lineEndingText(), u"  ·  –"_s);
    EXPECT_EQ(bar->leftButton()->toolTip(), u"Re-interpret file with a different encoding"_s);
}

TEST_F(EncodingBarTest, MenuListsAutoThenTheFourEncodingsAndMarksTheCurrentChoice) {
    struct Case {
        Choice override;
        QString marked;
    };
    // The shown encoding is UTF-8 in both cases, yet the marks expected are Auto and UTF-16 BE:
    // the mark follows the override, not the encoding on display.
    for (const Case& c : {Case{std::nullopt, u"Auto"_s}, Case{u"UTF-16 BE"_s, u"UTF-16 BE"_s}}) {
        bar->setSides({u"UTF-8"_s, u"LF"_s, c.override}, {});
        PopupMenu* menu = bar->leftButton()->openMenu(QPoint(0, 0));
        QStringList labels;
        QStringList marked;
        for (PopupMenuEntry* entry : menu->entries()) {
            labels << entry->item().label;
            if (entry->item().current)
                marked << entry->item().label;
        }
        EXPECT_EQ(labels, (QStringList{u"Auto"_s, u"UTF-8"_s, u"UTF-16 LE"_s, u"UTF-16 BE"_s,
                                       u"Latin-1"_s}));
        // Comparing the whole list also catches a menu with no mark or with two.
        EXPECT_EQ(marked, QStringList{c.marked});
        menu->close();
    }
}

TEST_F(EncodingBarTest, OnlyAChoiceOtherThanTheCurrentOverrideIsHandedOn) {
    struct Case {
        const char* name;
        Choice override;
        QString label;
        std::vector<Choice> handed;
    };
    const Case cases[] = {
        {"an encoding while automatic", std::nullopt, u"Latin-1"_s, {u"Latin-1"_s}},
        {"the same override again", u"Latin-1"_s, u"Latin-1"_s, {}},
        {"automatic while automatic", std::nullopt, u"Auto"_s, {}},
        {"automatic clears an override", u"UTF-16 LE"_s, u"Auto"_s, {std::nullopt}},
        {"another override", u"UTF-8"_s, u"UTF-16 LE"_s, {u"UTF-16 LE"_s}},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so answers from the case before must go first.
        left.clear();
        right.clear();
        // The encoding stays UTF-8 throughout and only the override varies. With Latin-1 as
        // override, picking Latin-1 hands on nothing; with no override, the same pick hands on
        // Latin-1.
        bar->setSides({u"UTF-8"_s, u"LF"_s, c.override}, {u"UTF-8"_s, u"LF"_s, std::nullopt});
        ASSERT_TRUE(choose(bar->leftButton(), c.label)) << c.name;
        EXPECT_EQ(left, c.handed) << c.name;
        EXPECT_TRUE(right.empty()) << c.name;
    }
    ASSERT_TRUE(choose(bar->rightButton(), u"UTF-16 BE"_s));
    EXPECT_EQ(right, std::vector<Choice>{u"UTF-16 BE"_s});
}

TEST_F(EncodingBarTest, PressingOpensTheMenuAndEscapeChangesNothing) {
    bar->setSides({u"UTF-8"_s, u"LF"_s, u"Latin-1"_s}, {});
    EncodingMenuButton* button = bar->leftButton();
    // Only a press is sent, with no release, so the menu must open on the press itself. It is then
    // looked up as a child of the button.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(3, 3));
    auto* menu = button->findChild<PopupMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), button->mapToGlobal(QPoint(3, 3)));
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
    // An override is in force here, so a dismissal wrongly treated as Auto would show up as a
    // std::nullopt in the list.
    EXPECT_TRUE(left.empty());
}

} // namespace
} // namespace kestrany
