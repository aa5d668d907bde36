#include "frontends/parsed_model.h"
#include "frontends/pooled.h"

#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace kestrany::frontends {
namespace {

using namespace Qt::StringLiterals;

std::vector<StmtPtr> makeStatements(int count, int first) {
    std::vector<StmtPtr> statements;
    statements.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        statements.push_back(makeSimpleStmt(first + i, first + i, QString::number(first + i)));
    return statements;
}

// Each statement holds what it was made with, and no two share a block.
void expectIntact(const std::vector<StmtPtr>& statements, int first) {
    std::set<const void*> blocks;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const int n = first + static_cast<int>(i);
        ASSERT_EQ(statements[i]->startLine, n);
        ASSERT_EQ(statements[i]->text, QString::number(n));
        ASSERT_TRUE(blocks.insert(statements[i].get()).second) << "block handed out twice";
    }
}

// The staged parse drops a side's statements and declarations on another
// thread than the one that made them, and more of them than a thread keeps.
TEST(PooledBlocks, SurviveBeingFreedOnAnotherThreadAndPastWhatAThreadKeeps) {
    constexpr int kMany = 20000; // above the blocks a thread keeps
    std::vector<StmtPtr> madeHere = makeStatements(kMany, 0);
    std::vector<StmtPtr> madeThere;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        madeHere.clear(); // freed there: that thread keeps some blocks
        madeThere = makeStatements(kMany, kMany);
        expectIntact(madeThere, kMany);
        std::vector<StmtPtr> again = makeStatements(kMany, 2 * kMany);
        expectIntact(again, 2 * kMany);
        // `again` is freed here and the thread's blocks go back as it ends.
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(60000));
    expectIntact(madeThere, kMany);
    // Freed on this thread, made there; then reused here beside live ones.
    std::vector<StmtPtr> first(madeThere.begin(), madeThere.begin() + kMany / 2);
    madeThere.erase(madeThere.begin(), madeThere.begin() + kMany / 2);
    first.clear();
    std::vector<StmtPtr> reused = makeStatements(kMany, 3 * kMany);
    expectIntact(reused, 3 * kMany);
    expectIntact(madeThere, kMany + kMany / 2);
    std::set<const void*> live;
    for (const StmtPtr& s : madeThere)
        live.insert(s.get());
    for (const StmtPtr& s : reused)
        EXPECT_EQ(live.count(s.get()), 0u) << "a live statement's block was handed out again";
}

// Objects of other sizes come from other lists: an expression and a statement
// made from the same thread's blocks never overlap.
TEST(PooledBlocks, KeepEachSizeApart) {
    std::vector<std::shared_ptr<ParsedExpr>> expressions;
    std::vector<StmtPtr> statements;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 100; ++i) {
            auto e = makePooled<ParsedExpr>();
            e->text = u"e"_s + QString::number(i);
            expressions.push_back(std::move(e));
            statements.push_back(makeSimpleStmt(i, i, u"s"_s + QString::number(i)));
        }
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(expressions[static_cast<std::size_t>(i)]->text, u"e"_s + QString::number(i));
            ASSERT_EQ(statements[static_cast<std::size_t>(i)]->text, u"s"_s + QString::number(i));
        }
        expressions.clear();
        statements.clear();
    }
}

} // namespace
} // namespace kestrany::frontends
