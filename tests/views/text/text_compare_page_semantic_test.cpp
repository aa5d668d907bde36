#include "views/text/text_compare_page.h"

#include "support/temp_dir.h"
#include "ui/l10n/localization_scope.h"
#include "views/host/memory_page_host.h"

#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace kestrany {
namespace {

using namespace Qt::StringLiterals;
using testing::TempDir;

// The page's semantic choice reaches the semantic diff: a loop rewritten as the
// equivalent while loop compares as the same declaration, so the tab is marked
// identical, while the line diff of the same pair is not.
TEST(TextComparePageSemantic, ALoopRewrittenAsWhileIsTheSameDeclaration) {
    TempDir dir;
    MemoryPageHost host;
    QWidget root;
    new LocalizationScope(
        &root, std::shared_ptr<const AppLocalizations>(AppLocalizations::delegate.load(u"en")));
    new QVBoxLayout(&root);
    root.show();

    const QString left = dir.write(
        u"a.rs"_s,
        "fn run() {\n    loop {\n        if done { break; }\n        step();\n    }\n}\n");
    const QString right =
        dir.write(u"b.rs"_s, "fn run() {\n    while !done {\n        step();\n    }\n}\n");
    const QString id = host.addTab(left, right).id;
    const auto identical = [&] { return host.tab(id).value_or(ComparisonTab{}).identical; };
    {
        auto page = std::make_unique<TextComparePage>(*host.tab(id), host, &root);
        root.layout()->addWidget(page.get());
        int runs = 0;
        QObject::connect(page.get(), &TextComparePage::runFinished, page.get(),
                         [&runs] { ++runs; });
        page->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 20000));
        EXPECT_FALSE(identical()); // histogram by default

        DiffOptions semantic = page->options();
        semantic.diffAlgorithm = DiffAlgorithm::semantic;
        page->setOptions(semantic);
        ASSERT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 20000));
        EXPECT_EQ(page->options().language, std::optional<QString>(u"rust"_s));
        const DiffRows& rows = *page->rows();
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [](const DiffLine& row) { return row.isHeader; }));
        EXPECT_TRUE(identical());
    }
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace
} // namespace kestrany
