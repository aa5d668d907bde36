// Times the folder tree comparison itself on two real folders, without the
// command line's listing and output: compareFolderTrees (both trees, one-sided
// subtrees included, as the command line asks), then the merged rows.
//
//     folder_tree_bench LEFT RIGHT [RUNS]
//
// Prints the median of each phase in milliseconds and the number of rows.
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

    std::vector<double> compareMs;
    std::vector<double> rowsMs;
    std::size_t rowCount = 0;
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
    }
    std::printf("compare %.1f ms, rows %.1f ms, %zu rows\n", median(compareMs), median(rowsMs),
                rowCount);
    return 0;
}
