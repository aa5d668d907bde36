/*
 * Sends hand-made drag events to a drop zone and records what it passes on. One path goes to the
 * single callback with the side under the pointer, two paths of one kind go to the pair callback,
 * and other file drops show a banner for a limited time. The fixture's helpers follow the order of
 * a real drag, enter first and then move, leave or drop. The banner's time comes from a clock that
 * the test advances by hand, while the highlight is waited for in the running event loop.
 */
#include "shell/window/drop_zone.h"

#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace kestrany;
using kestrany::testing::TempDir;

namespace {

// One call of the zone's single-item callback, kept so that a test can check both the number of
// calls and their arguments.
struct SingleCall {
    QString path;
    bool isLeft;
};
// One call of the pair callback; first and second keep the order in which the zone passed them.
struct PairCall {
    QString first;
    QString second;
    bool isDirectory;
};

// A 400 × 300 zone around an empty page, recording what it hands on.
class PathDropZoneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fixes the language to English before the zone is built, because the refusal tests
        // compare the banner's text word for word.
        new LocalizationScope(&root, lookupAppLocalizations(u"en"));
        zone = new PathDropZone(
            new QWidget,
            [this](const QString& path, bool isLeft) {
                singles.push_back({path, isLeft});
            },
            [this](const QString& first, const QString& second, bool isDirectory) {
                pairs.push_back({first, second, isDirectory});
            },
            &root, clock);
        // The width of 400 puts the middle at x = 200, which the side checks rely on.
        zone->setGeometry(0, 0, 400, 300);
        root.resize(400, 300);
        // Without a shown top-level widget, isVisible() would be false for the hint and the banner
        // whatever the zone did.
        root.show();
        file1 = dir.write(QStringLiteral("a.txt"), "a");
        file2 = dir.write(QStringLiteral("b.txt"), "b");
        file3 = dir.write(QStringLiteral("c.txt"), "c");
        folder1 = dir.mkdir(QStringLiteral("left"));
        folder2 = dir.mkdir(QStringLiteral("right"));
        folderLink = dir.filePath(QStringLiteral("link-to-left"));
        // The link is made after its target folder, so it resolves to a folder when the zone looks
        // at it.
        QFile::link(folder1, folderLink);
    }

    // The caller must keep the result alive while events use it, since a drag event holds only a
    // plain pointer to its data.
    static std::unique_ptr<QMimeData> urls(const QStringList& paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> list;
        for (const QString& path : paths)
            list.append(QUrl::fromLocalFile(path));
        data->setUrls(list);
        return data;
    }

    // Returns whether the zone took the drag. Qt sends the later events of a drag only to a widget
    // that accepted its enter event, so this comes before move(), leave() and a drop.
    bool enter(const QMimeData& data, QPoint at) {
        QDragEnterEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &event);
        return event.isAccepted();
    }
    void move(const QMimeData& data, QPoint at) {
        QDragMoveEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &event);
    }
    void leave() {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(zone, &event);
    }
    // A whole drag: entered at the far left, dropped at `at`.
    void drop(const QStringList& paths, QPointF at = QPointF(100, 150)) {
        const auto data = urls(paths);
        // The enter point is always on the left, so a drop on the right half is reported as right
        // only if the zone uses the position of the drop itself.
        enter(*data, QPoint(10, 150));
        QDropEvent event(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(zone, &event);
    }

    // Declared before root, so it still exists when root deletes the zone that was given it.
    ManualTimers clock; // the banner's time
    QWidget root;
    PathDropZone* zone = nullptr;
    std::vector<SingleCall> singles;
    std::vector<PairCall> pairs;
    TempDir dir;
    QString file1, file2, file3, folder1, folder2, folderLink;
};

TEST_F(PathDropZoneTest, SingleItemReplacesTheSideUnderThePointer) {
    // The middle belongs to the right half: 199.5 is left and 200 is right. The value 199.5 also
    // shows that the position is not rounded to whole pixels first. The last case returns to the
    // left to show that no side is kept from the drop before.
    const struct {
        qreal x;
        bool isLeft;
    } cases[] = {{0, true}, {100, true}, {199.5, true}, {200, false}, {399, false}, {100, true}};
    for (const auto& c : cases) {
        // Emptied for each case, so that a size of 1 means exactly one call for this drop.
        singles.clear();
        drop({file1}, QPointF(c.x, 150));
        ASSERT_EQ(singles.size(), 1u) << c.x;
        EXPECT_EQ(singles[0].path, file1);
        EXPECT_EQ(singles[0].isLeft, c.isLeft) << c.x;
        EXPECT_FALSE(zone->isDragging());
        EXPECT_FALSE(zone->hint()->isVisible());
    }
    // A folder is handed on as well; the page decides what to do with it.
    singles.clear();
    drop({folder1}, QPointF(300, 10));
    ASSERT_EQ(singles.size(), 1u);
    EXPECT_EQ(singles[0].path, folder1);
    EXPECT_FALSE(singles[0].isLeft);
    EXPECT_TRUE(pairs.empty());
}

TEST_F(PathDropZoneTest, PairsOfOneKindAreHandedOnInOrder) {
    // The first case names b.txt before a.txt, so a zone that sorted its paths would fail. The
    // kind comes from what the path leads to: a link is followed, and a path that does not exist
    // is not a directory and so counts as a file.
    const struct {
        const char* name;
        QStringList paths;
        bool isDirectory;
    } cases[] = {
        {"two files", {file2, file1}, false},
        {"two folders", {folder1, folder2}, true},
        {"a link to a folder counts as a folder", {folderLink, folder2}, true},
        {"a missing path counts as a file", {dir.filePath(QStringLiteral("gone")), file1}, false},
    };
    for (const auto& c : cases) {
        pairs.clear();
        drop(c.paths);
        ASSERT_EQ(pairs.size(), 1u) << c.name;
        EXPECT_EQ(pairs[0].first, c.paths[0]) << c.name;
        EXPECT_EQ(pairs[0].second, c.paths[1]) << c.name;
        EXPECT_EQ(pairs[0].isDirectory, c.isDirectory) << c.name;
        EXPECT_FALSE(zone->errorMessage().has_value()) << c.name;
    }
    EXPECT_TRUE(singles.empty());
}

TEST_F(PathDropZoneTest, RefusedDropsOnlyShowTheBanner) {
    // The four-item case holds both files and folders, yet expects the message about the number of
    // items, so the count is judged before the mixture.
    const struct {
        const char* name;
        QStringList paths;
        const char* message;
    } cases[] = {
        {"file and folder", {file1, folder1}, "Drop two files or two folders - not mixed"},
        {"folder link and file", {folderLink, file1}, "Drop two files or two folders - not mixed"},
        {"three files", {file1, file2, file3}, "Drop 1 or 2 items at a time"},
        {"four items", {file1, file2, folder1, folder2}, "Drop 1 or 2 items at a time"},
    };
    for (const auto& c : cases) {
        drop(c.paths);
        ASSERT_TRUE(zone->errorMessage().has_value()) << c.name;
        EXPECT_EQ(*zone->errorMessage(), QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(zone->errorBanner()->message(), QString::fromUtf8(c.message));
        EXPECT_TRUE(zone->errorBanner()->isVisible()) << c.name;
        // The banner lies over the middle of the page, so it must let mouse events through to the
        // controls below.
        EXPECT_TRUE(zone->errorBanner()->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(zone->errorBanner()->geometry().center(), zone->rect().center()) << c.name;
    }
    EXPECT_TRUE(singles.empty());
    EXPECT_TRUE(pairs.empty());
}

TEST_F(PathDropZoneTest, EmptyOrNonFileDragsDoNothing) {
    // An empty URL list is still sent through a full enter and drop, and must reach neither
    // callback nor the banner.
    drop({});
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(enter(text, QPoint(10, 10)));
    EXPECT_FALSE(zone->isDragging());
    EXPECT_TRUE(singles.empty());
    EXPECT_TRUE(pairs.empty());
    EXPECT_FALSE(zone->errorMessage().has_value());
}

TEST_F(PathDropZoneTest, HighlightFollowsThePointerAcrossTheMiddle) {
    const auto data = urls({file1});
    EXPECT_TRUE(enter(*data, QPoint(300, 100)));
    EXPECT_TRUE(zone->isDragging());
    EXPECT_TRUE(zone->hint()->isVisible());
    EXPECT_EQ(zone->hint()->geometry(), zone->rect());
    // Entering on the right shows the right half at once.
    EXPECT_FALSE(zone->isLeft());
    // Read without waiting: on entry the highlight is set to its end value, and it is only later
    // crossings that move it gradually.
    EXPECT_EQ(zone->hint()->leftHighlight(), 0.0);

    move(*data, QPoint(50, 100));
    EXPECT_TRUE(zone->isLeft());
    EXPECT_TRUE(zone->hint()->isLeft());
    // isLeft() changes with the event, but the highlight reaches 1.0 only after some time, so the
    // event loop has to run. The 10 seconds are an upper limit, and the wait ends as soon as the
    // value is reached.
    EXPECT_TRUE(QTest::qWaitFor([&] { return zone->hint()->leftHighlight() == 1.0; }, 10000));

    // Exactly the middle again counts as right, the same rule as for a drop.
    move(*data, QPoint(200, 100));
    EXPECT_FALSE(zone->isLeft());
    EXPECT_TRUE(QTest::qWaitFor([&] { return zone->hint()->leftHighlight() == 0.0; }, 10000));

    leave();
    EXPECT_FALSE(zone->isDragging());
    EXPECT_FALSE(zone->hint()->isVisible());
}

TEST_F(PathDropZoneTest, HintPaintsOnlyTheHighlightedHalf) {
    const auto data = urls({file1});
    enter(*data, QPoint(50, 100));
    QImage image(zone->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Leaving out the window background keeps unpainted pixels transparent, so any alpha found
    // comes from the hint's own painting.
    zone->hint()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const auto paintedIn = [&](int x0, int x1) {
        // Each third row is enough to find a painted half and keeps the scan short.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = x0; x < x1; ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    return true;
        return false;
    };
    EXPECT_TRUE(paintedIn(0, 200));
    EXPECT_FALSE(paintedIn(200, 400));
    EXPECT_TRUE(zone->hint()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(PathDropZoneTest, FileDragsOverFieldsThatTakeDropsStillReachTheZone) {
    // Added after the zone was built, as pages build their controls later.
    auto* field = new QLineEdit(zone->child());
    field->setGeometry(250, 10, 100, 30);
    field->show();
    // If the field did not accept drops, Qt would pass the drag on to its parents anyway and the
    // test would prove nothing.
    ASSERT_TRUE(field->acceptDrops());

    // File managers offer the paths as plain text as well, which a text field takes.
    const auto data = urls({file1});
    data->setText(file1);
    // The position is in the field's own coordinates. The field starts at x = 250, so 5 means 255
    // in the page, on the right half; taken unmapped it would count as left.
    QDragEnterEvent entered(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton,
                            Qt::NoModifier);
    QCoreApplication::sendEvent(field, &entered);
    EXPECT_TRUE(entered.isAccepted());
    EXPECT_TRUE(zone->isDragging());
    EXPECT_FALSE(zone->isLeft());
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &dropped);
    ASSERT_EQ(singles.size(), 1u);
    EXPECT_EQ(singles[0].path, file1);
    EXPECT_FALSE(singles[0].isLeft);
    // An empty field shows that the drop was taken before the line edit could insert the path as
    // text.
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(zone->isDragging());

    // A drag of plain text is the field's own business.
    QMimeData text;
    // This data has text but no URLs, which is what sets it apart from the file drag above.
    text.setText(QStringLiteral("typed"));
    QDragEnterEvent textEntered(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton,
                                Qt::NoModifier);
    QCoreApplication::sendEvent(field, &textEntered);
    EXPECT_FALSE(zone->isDragging());
}

TEST_F(PathDropZoneTest, NewRefusalReplacesTheTextAndRestartsTheTwoSeconds) {
    using namespace std::chrono_literals;
    drop({file1, folder1});
    EXPECT_TRUE(zone->errorTimer().isActive());
    EXPECT_EQ(zone->errorTimer().interval(), 2000ms);
    clock.advance(1500ms);
    // This second refusal comes 1500 ms after the first, while the first banner is still up.
    drop({file1, file2, file3});
    EXPECT_EQ(*zone->errorMessage(), u"Drop 1 or 2 items at a time");
    clock.advance(1999ms);
    // By now 1500 + 1999 = 3499 ms have passed since the first refusal, well beyond its 2000, but
    // only 1999 since the second. A timer left running from the first drop would have cleared the
    // message already.
    ASSERT_TRUE(zone->errorMessage().has_value()) << "the second refusal restarted the time";
    EXPECT_TRUE(zone->errorBanner()->isVisible());

    // The message goes away by itself once its time is up.
    clock.advance(1ms);
    EXPECT_FALSE(zone->errorMessage().has_value());
    EXPECT_FALSE(zone->errorBanner()->isVisible());
}

} // namespace
