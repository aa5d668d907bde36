// Times the folder tree comparison itself on two real folders, without the
// command line's listing and output: compareFolderTrees (both trees, one-sided
// subtrees included), then the merged rows as the page builds them, then the
// same rows handed over one by one as the command line walks them.
//
//     folder_tree_bench LEFT RIGHT [RUNS]
//
// The tree is compared twice: with every entry described (the page) and with
// brief listings (the command line, which lists one-sided entries by name and
// kind only). Prints the median of each phase in milliseconds and the number
// of rows.
// bench/compare_folders.py runs it beside `diff -rq` and the headless command.

#include "folders/tree_compare.h"
#include "folders/tree_rows.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: folder_tree_bench LEFT RIGHT [RUNS]\n");
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    kestrany::FolderTreeRequest request;
    request.leftRoot = QString::fromLocal8Bit(argv[1]);
    request.rightRoot = QString::fromLocal8Bit(argv[2]);
    request.descendOneSided = true;

    kestrany::FolderTreeRequest brief = request;
    brief.entryDetails = false;

    std::vector<double> compareMs;
    std::vector<double> briefMs;
    std::vector<double> rowsMs;
    std::vector<double> visitMs;
    std::size_t rowCount = 0;
    std::size_t visited = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        kestrany::FolderTree tree = kestrany::compareFolderTrees(request);
        compareMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        const auto rows =
            kestrany::buildTreeRows(tree.left, tree.right, 0, kestrany::DirSortColumn::name,
                                    kestrany::DirSortDirection::ascending);
        rowsMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        rowCount = rows.size();

        timer.restart();
        kestrany::FolderTree briefTree = kestrany::compareFolderTrees(brief);
        briefMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        visited = 0;
        kestrany::visitTreeRows(briefTree.left, briefTree.right, kestrany::DirSortColumn::name,
                                kestrany::DirSortDirection::ascending,
                                [&visited](const kestrany::DirTreeRow&) { ++visited; });
        visitMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("compare %.1f ms, rows %.1f ms, %zu rows; brief compare %.1f ms, visit %.1f ms, "
                "%zu rows\n",
                median(compareMs), median(rowsMs), rowCount, median(briefMs), median(visitMs),
                visited);
    return 0;
}
