/*
 * Feeds a HexDiffView byte pairs, key events and pointer positions, then checks the rows, cursor,
 * edits and painted pixels that come out. A fixture resizes the view, installs an edit handler,
 * sets the inputs and settles the worker threads, so a test starts from computed rows. Edits come
 * back through the handler as a whole side's bytes, and a test may hand them in again as new
 * inputs. Row width follows view width, so offsets, row numbers and pixel positions here rest on 8
 * bytes a row unless a test widens the view.
 */
#include "views/binary/hex_diff_view.h"

#include "ui/views/palette.h"

#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace kestrany {
namespace {

// Alternates between draining the thread pool and running queued events, because a finished job
// can queue an event whose handler starts another job. Three turns is a fixed bound, not a wait
// for a condition: a chain of jobs longer than that would still be running on return.
void settle() {
    for (int turn = 0; turn < 3; ++turn) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

// Counts upward from start and wraps at 0xFF, so a byte's value tells its offset: sequence(16)
// holds 0 to 15 and sequence(16, 3) holds 3 to 18, which differs from it at every offset.
QByteArray sequence(int count, int start = 0) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char((start + i) & 0xFF));
    return bytes;
}

// One call of the edit handler. The bytes are the full content of the edited side after the edit,
// not just the changed byte.
struct Edit {
    Side side;
    QByteArray bytes;
};

// A view of a pair at the narrow (8 bytes a row) width, rows computed.
struct ViewFixture {
    // The size and the handler are set before the inputs, so the first rows are computed for the
    // wanted width and no edit can go unrecorded. The handler captures this fixture's address, so
    // a fixture has to stay where it was built.
    explicit ViewFixture(const QByteArray& left, const QByteArray& right, int width = 700) {
        view.resize(width, 400);
        view.setEditHandler([this](Side side, const QByteArray& bytes) {
            edits.push_back({side, bytes});
        });
        view.setInputs(left, right);
        view.show();
        settle();
    }
    // Calls handleKey directly, so neither focus nor event delivery plays a part, and returns
    // whether the view took the key. The typed character travels in the text argument; a key given
    // without it carries no character.
    bool key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        return view.handleKey(&event);
    }
    HexDiffView view;
    std::vector<Edit> edits;
};

TEST(HexRowWidthTest, WidthThresholdsPickTheRowWidth) {
    const double cell = 19.8;
    const double character = 6.6;
    // One byte takes a hex cell and a character, 19.8 + 6.6 = 26.4. Sixteen of them plus 89 make a
    // half of 511.4, and two halves plus 10 give 1032.8; for 32 bytes the same sum gives 1877.6.
    const double a = cell + character;
    const double sixteen = (16 * a + 89) * 2 + 10;
    const double thirtyTwo = (32 * a + 89) * 2 + 10;
    struct Case {
        double width;
        int expected;
    };
    // The thresholds are inclusive: 1032.8 already gives 16 bytes, while 0.01 less still gives 8.
    // A width of zero also gives 8, so a view without a size still has a usable row width.
    for (const Case& c : {Case{sixteen - 0.01, 8}, Case{sixteen, 16}, Case{thirtyTwo - 0.01, 16},
                          Case{thirtyTwo, 32}, Case{0, 8}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(bytesPerRowForWidth(c.width, cell, character), c.expected);
    }
}

TEST(HexOffsetTest, TypedOffsetsParseAsHexOrDecimal) {
    struct Case {
        const char* text;
        std::optional<qint64> expected;
    };
    // Plain digits are read as decimal first, so "31" is 31 and not 0x31. "1f" is no decimal
    // number and falls to hex, which also makes 31. The prefix may be in either case and outer
    // spaces are ignored, but a prefix without digits is refused.
    for (const Case& c : {Case{"0x1F", 31}, Case{"31", 31}, Case{"1f", 31}, Case{" 0X1f ", 31},
                          Case{"-5", std::nullopt}, Case{"zz", std::nullopt},
                          Case{"", std::nullopt}, Case{"0x", std::nullopt}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseByteOffset(QString::fromLatin1(c.text)), c.expected);
    }
}

TEST(HexDiffViewTest, RowsSummaryAndNavigationOfASmallPair) {
    // Row 0 holds bytes 0 to 7, equal on both sides. Row 1 differs at byte 9 and has bytes 10 and
    // 11 on the right only, yet it counts as modified, since both sides have bytes in it. The
    // summary takes the longer side's 12 bytes and counts one row, not three bytes.
    QByteArray right = sequence(12);
    right[9] = char(0x7F);
    ViewFixture f(sequence(10), right);
    ASSERT_FALSE(f.view.computing());
    EXPECT_EQ(f.view.bytesPerRow(), 8);
    ASSERT_EQ(f.view.rows().size(), 2u);
    EXPECT_EQ(f.view.rows()[0].status, DiffStatus::same);
    EXPECT_EQ(f.view.rows()[1].status, DiffStatus::modified);
    EXPECT_EQ(f.view.summaryText(), QStringLiteral("12 bytes  ·  1 differing rows"));
    EXPECT_TRUE(f.view.navigationShown());
}

TEST(HexDiffViewTest, TwoEmptyInputsShowAZeroSummaryAndNoNavigation) {
    ViewFixture f({}, {});
    EXPECT_TRUE(f.view.rows().empty());
    EXPECT_EQ(f.view.summaryText(), QStringLiteral("0 bytes  ·  0 differing rows"));
    EXPECT_FALSE(f.view.navigationShown());
}

// The fill under a cell's top-left corner, away from its glyphs.
QColor cellFill(HexDiffView& view, int row, Side side, int column, bool ascii = false) {
    // Rebuilds the layout by hand: two equal halves with 10 pixels between them, and in each half
    // the cells from 78 on, then 7 pixels, then the characters. In an area 700 wide a half is 345,
    // so the right one starts at 355. The result is used as an image pixel without scaling, which
    // fits a device pixel ratio of 1.
    QWidget* area = view.rowsArea();
    const QImage image = area->grab().toImage();
    const double half = (area->width() - 10) / 2.0;
    const double x0 = side == Side::left ? 0 : half + 10;
    const double cellsEnd = 78 + view.bytesPerRow() * view.cellWidth();
    const double x = ascii ? x0 + cellsEnd + 7 + column * view.charWidth() + 0.5
                           : x0 + 78 + column * view.cellWidth() + 1;
    return image.pixelColor(int(x), row * HexDiffView::kRowHeight + 1);
}

// Blends a translucent colour onto an opaque one, to get the colour that painting leaves behind. A
// red of 34 at alpha 115 over a red of 255 gives 34 × 0.451 + 255 × 0.549, about 155.
QColor over(QColor top, const QColor& under) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

// Allows a difference of 2 in each channel, because the painter and the blend above may round
// differently. Alpha is not compared.
void expectNear(const QColor& actual, const QColor& expected) {
    EXPECT_NEAR(actual.red(), expected.red(), 2)
        << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), 2);
    EXPECT_NEAR(actual.blue(), expected.blue(), 2);
}

TEST(HexDiffViewTest, CellsAreFilledByStatusMaskAndCursor) {
    QByteArray right = sequence(12);
    right[9] = char(0x7F); // row 1, column 1
    ViewFixture f(sequence(8), right);
    const AppPalette& palette = paletteOf(&f.view);
    // A same row is the list's surface; a differing byte of a masked row is
    // the modified background, its neighbours are not.
    expectNear(cellFill(f.view, 0, Side::left, 0), palette.surface);
    // Row 1 is right-only: its left half is an empty half.
    expectNear(cellFill(f.view, 1, Side::left, 0), palette.backgroundDeep);
    expectNear(cellFill(f.view, 1, Side::right, 1),
               over(palette.modifiedBackground, palette.surface));

    QByteArray changed = sequence(8);
    changed[3] = char(0xEE);
    ViewFixture g(sequence(8), changed);
    expectNear(cellFill(g.view, 0, Side::left, 3),
               over(palette.modifiedBackground, palette.surface));
    expectNear(cellFill(g.view, 0, Side::left, 2), palette.surface);
    expectNear(cellFill(g.view, 0, Side::left, 3, true),
               over(palette.modifiedBackground, palette.surface));
    // Column 2 is an unchanged byte, so the cursor colour lies straight on the surface with no
    // modified tint beneath it. On column 3 the expected colour would have to account for both.
    g.view.moveCursor(Side::left, 2, HexMode::hex);
    expectNear(cellFill(g.view, 0, Side::left, 2),
               over(QColor(0x22, 0xD3, 0xEE, 115), palette.surface));
    // The cursor in hex mode does not mark the character.
    expectNear(cellFill(g.view, 0, Side::left, 2, true), palette.surface);
}

// Rows: same, modified (byte 10), same, same, added.
ViewFixture* navigationPair() {
    // With 8 bytes a row, byte 10 falls in row 1, and bytes 32 to 39 make up row 4, which the left
    // side lacks. That leaves two runs of differing rows with equal rows between them. The caller
    // owns the returned fixture.
    QByteArray right = sequence(40);
    right[10] = char(0xAA);
    return new ViewFixture(sequence(32), right);
}

TEST(HexDiffViewTest, F7WalksTheRunsAndWraps) {
    std::unique_ptr<ViewFixture> f(navigationPair());
    ASSERT_EQ(f->view.runs().size(), 2u);
    EXPECT_TRUE(f->key(Qt::Key_F7));
    // The cursor lands on the first differing byte of the run, 10, and not on the row's start, 8.
    // It goes to the left side where that side has the byte; the second run exists on the right
    // only, so there it goes right.
    EXPECT_EQ(f->view.cursor(), (HexCursor{10, Side::left, HexMode::hex}));
    f->key(Qt::Key_F7);
    EXPECT_EQ(f->view.cursor(), (HexCursor{32, Side::right, HexMode::hex}));
    f->key(Qt::Key_F7); // from inside the last run: the first again
    EXPECT_EQ(f->view.cursor(), (HexCursor{10, Side::left, HexMode::hex}));
    f->key(Qt::Key_F7, Qt::ShiftModifier); // before it there is none: the last
    EXPECT_EQ(f->view.cursor(), (HexCursor{32, Side::right, HexMode::hex}));
    f->key(Qt::Key_F7, Qt::ShiftModifier); // from inside a run: back to an earlier start
    EXPECT_EQ(f->view.cursor(), (HexCursor{10, Side::left, HexMode::hex}));
}

TEST(HexDiffViewTest, GoToOffsetPlacesTheCursorOrDoesNothing) {
    std::unique_ptr<ViewFixture> f(navigationPair());
    f->view.goToOffset(QStringLiteral("0x1F"));
    EXPECT_EQ(f->view.cursor(), (HexCursor{31, Side::left, HexMode::hex}));
    f->view.goToOffset(QStringLiteral("33")); // an added row: the right side
    EXPECT_EQ(f->view.cursor(), (HexCursor{33, Side::right, HexMode::hex}));
    // The longer side has 40 bytes, so 39 is the last offset and 40 is just past it; the other two
    // do not parse. A refused offset still closes the dialog, and the cursor stays at 33 from the
    // step before.
    for (const char* refused : {"40", "-5", "zz"}) {
        f->view.showGoToDialog();
        ASSERT_NE(f->view.goToDialog(), nullptr);
        f->view.goToOffset(QString::fromLatin1(refused));
        EXPECT_EQ(f->view.goToDialog(), nullptr) << refused;
        EXPECT_EQ(f->view.cursor(), (HexCursor{33, Side::right, HexMode::hex})) << refused;
    }
    EXPECT_TRUE(f->key(Qt::Key_G, Qt::ControlModifier));
    EXPECT_NE(f->view.goToDialog(), nullptr);
}

TEST(HexDiffViewTest, HexDigitsWriteAByteAndMoveOn) {
    ViewFixture f(sequence(16), sequence(16));
    f.view.moveCursor(Side::right, 4, HexMode::hex);
    // The first digit is only held as pending; the second completes the byte, reports the edit and
    // moves the cursor on. A character that is no hex digit is passed on without touching the
    // pending state.
    EXPECT_FALSE(f.key(Qt::Key_G, Qt::NoModifier, QStringLiteral("g")));
    EXPECT_TRUE(f.key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    EXPECT_EQ(f.view.pendingDigit(), QChar(u'a'));
    EXPECT_TRUE(f.edits.empty());
    EXPECT_TRUE(f.key(Qt::Key_B, Qt::ShiftModifier, QStringLiteral("B")));
    ASSERT_EQ(f.edits.size(), 1u);
    EXPECT_EQ(f.edits[0].side, Side::right);
    QByteArray expected = sequence(16);
    expected[4] = char(0xAB);
    EXPECT_EQ(f.edits[0].bytes, expected);
    EXPECT_EQ(f.view.cursor(), (HexCursor{5, Side::right, HexMode::hex}));
    // The row is already modified although nothing was settled since the key, so the view updates
    // it during the key press itself.
    EXPECT_EQ(f.view.rows()[0].status, DiffStatus::modified);
    // A second byte builds on the first even before the owner answers.
    f.key(Qt::Key_0, Qt::NoModifier, QStringLiteral("0"));
    f.key(Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    ASSERT_EQ(f.edits.size(), 2u);
    expected[5] = char(0x01);
    EXPECT_EQ(f.edits[1].bytes, expected);
    // Escape between the digits drops the pending one (and the cursor).
    f.key(Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    EXPECT_TRUE(f.key(Qt::Key_Escape));
    EXPECT_FALSE(f.view.pendingDigit());
    EXPECT_FALSE(f.view.cursor());
    EXPECT_EQ(f.edits.size(), 2u);
}

TEST(HexDiffViewTest, TheOwnersEchoKeepsTheCursorAndNewInputsClearIt) {
    ViewFixture f(sequence(16), sequence(16));
    f.view.moveCursor(Side::left, 0, HexMode::hex);
    f.key(Qt::Key_F, Qt::NoModifier, QStringLiteral("f"));
    f.key(Qt::Key_F, Qt::NoModifier, QStringLiteral("f"));
    ASSERT_EQ(f.edits.size(), 1u);
    // Inputs equal to the last reported edit count as the owner's answer, so the cursor stays at
    // 1, where typing left it. Other bytes clear it at once, which is why the next check comes
    // before settle.
    f.view.setInputs(f.edits[0].bytes, sequence(16));
    settle();
    EXPECT_EQ(f.view.cursor(), (HexCursor{1, Side::left, HexMode::hex}));
    f.view.setInputs(sequence(16, 3), sequence(16));
    EXPECT_FALSE(f.view.cursor());
    settle();
    EXPECT_EQ(f.view.leftBytes(), sequence(16, 3));
}

TEST(HexDiffViewTest, AsciiModeTakesPrintableCharactersOnly) {
    ViewFixture f(sequence(16), sequence(16));
    f.view.moveCursor(Side::left, 15, HexMode::hex);
    EXPECT_TRUE(f.key(Qt::Key_Tab));
    EXPECT_EQ(f.view.cursor()->mode, HexMode::ascii);
    // Neither a character outside ASCII nor a bare Shift, which brings no text, writes anything. A
    // printable character writes its byte with a single key, with no pending state.
    EXPECT_FALSE(f.key(Qt::Key_unknown, Qt::NoModifier, QString(QChar(0xE9))));
    EXPECT_FALSE(f.key(Qt::Key_Shift));
    EXPECT_TRUE(f.edits.empty());
    EXPECT_TRUE(f.key(Qt::Key_Z, Qt::ShiftModifier, QStringLiteral("Z")));
    ASSERT_EQ(f.edits.size(), 1u);
    EXPECT_EQ(f.edits[0].bytes.at(15), 'Z');
    // The side's last byte: the cursor stays on it; Right cannot leave it.
    EXPECT_EQ(f.view.cursor(), (HexCursor{15, Side::left, HexMode::ascii}));
    EXPECT_TRUE(f.key(Qt::Key_Right));
    EXPECT_EQ(f.view.cursor()->offset, 15);
    f.view.moveCursor(Side::left, 2, HexMode::ascii);
    EXPECT_TRUE(f.key(Qt::Key_Up)); // the first row: refused, still handled
    EXPECT_EQ(f.view.cursor()->offset, 2);
    // Down moves by one row of 8 bytes, from offset 2 to 10.
    f.key(Qt::Key_Down);
    EXPECT_EQ(f.view.cursor()->offset, 10);
}

TEST(HexDiffViewTest, RepeatsAndKeysWithoutACursorArePassedOn) {
    ViewFixture f(sequence(16), sequence(16));
    EXPECT_FALSE(f.key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    f.view.moveCursor(Side::left, 0, HexMode::hex);
    // The last argument marks the event as an auto-repeat, which the fixture's key helper cannot
    // do. The view leaves such an event unhandled and the cursor unmoved.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    EXPECT_FALSE(f.view.handleKey(&repeat));
    EXPECT_EQ(f.view.cursor()->offset, 0);
}

TEST(HexDiffViewTest, PressingACellOrACharacterPlacesTheCursor) {
    ViewFixture f(sequence(16), sequence(16));
    const QWidget* area = f.view.rowsArea();
    const double half = (area->width() - 10) / 2.0;
    // A height of 27 lies in the second row, and 2.5 cells from the first cell is the middle of
    // column 2, so the offset is 8 + 2 = 10. Aiming at the middle of a cell keeps rounding from
    // picking a neighbour.
    f.view.pressAt(QPointF(half + 10 + 78 + 2.5 * f.view.cellWidth(), 22 + 5));
    EXPECT_EQ(f.view.cursor(), (HexCursor{10, Side::right, HexMode::hex}));
    const double ascii = 78 + 8 * f.view.cellWidth() + 7;
    f.view.pressAt(QPointF(ascii + 3.5 * f.view.charWidth(), 5));
    EXPECT_EQ(f.view.cursor(), (HexCursor{3, Side::left, HexMode::ascii}));
    f.view.hoverAt(QPointF(ascii + 3.5 * f.view.charWidth(), 5));
    EXPECT_EQ(f.view.hover(), (HexHover{0, Side::left, 3}));
    f.view.hoverAt(std::nullopt);
    EXPECT_FALSE(f.view.hover());
}

TEST(HexDiffViewTest, AWiderViewShowsWiderRows) {
    ViewFixture f(sequence(64), sequence(64, 1));
    ASSERT_EQ(f.view.rows().size(), 8u);
    f.view.moveCursor(Side::left, 3, HexMode::hex);
    const double a = f.view.cellWidth() + f.view.charWidth();
    // The width is rounded up because resize takes whole pixels, and cutting the fraction off
    // would land just below the inclusive threshold. The 64 bytes then fill 4 rows instead of 8,
    // and the cursor is dropped with the old rows.
    f.view.resize(int(std::ceil((16 * a + 89) * 2 + 10)), 400);
    settle();
    EXPECT_EQ(f.view.bytesPerRow(), 16);
    EXPECT_EQ(f.view.rows().size(), 4u);
    EXPECT_FALSE(f.view.cursor());
    for (const ByteDiffRow& row : f.view.rows())
        EXPECT_EQ(*row.leftOffset % 16, 0);
}

} // namespace
} // namespace kestrany
