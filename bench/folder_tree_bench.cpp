// Times the folder tree comparison itself on two real folders, without the
// command line's listing and output: compareFolderTrees (both trees, one-sided
// subtrees included), then the merged rows as the page builds them, then the
// same rows handed over one by one as the command line walks them.
//
//     folder_tree_bench LEFT RIGHT [RUNS]
//     folder_tree_bench --bare-walk LEFT RIGHT [RUNS]
//
// The tree is compared twice: with every entry described (the page) and with
// brief listings (the command line, which lists one-sided entries by name and
// kind only). Prints the median of each phase in milliseconds and the number
// of rows.
//
// --bare-walk times the floor under any listing of both whole trees: every
// directory opened and read, kinds taken from the directory itself (no status
// query, no names kept, links not followed), on as many threads as the
// comparison's pool has. Prints the median in milliseconds and the number of
// directories and entries read.
// bench/compare_folders.py runs it beside `diff -rq` and the headless command.

#include "folders/tree_compare.h"
#include "folders/tree_rows.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct WalkCounts {
    std::size_t directories = 0;
    std::size_t entries = 0;
};

// Both trees read by a shared queue of full paths: a worker takes a directory,
// opens and reads it, queues the directories it holds and counts the rest.
// Plain POSIX, nothing kept but the queue.
WalkCounts bareWalk(const std::vector<std::string>& roots, int threads) {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> queue(roots.begin(), roots.end());
    int busy = 0;
    WalkCounts total;
    const auto worker = [&] {
        WalkCounts counts;
        std::vector<std::string> found;
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return !queue.empty() || busy == 0; });
            if (queue.empty())
                break;
            std::string path = std::move(queue.front());
            queue.pop_front();
            ++busy;
            lock.unlock();
            found.clear();
            const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr) {
                ++counts.directories;
                while (const dirent* item = ::readdir(dir)) {
                    const char* name = item->d_name;
                    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                        continue;
                    ++counts.entries;
                    if (item->d_type == DT_DIR)
                        found.push_back(path + '/' + name);
                }
                ::closedir(dir);
            } else if (fd >= 0) {
                ::close(fd);
            }
            lock.lock();
            --busy;
            for (std::string& next : found)
                queue.push_back(std::move(next));
            if (!found.empty() || busy == 0)
                wake.notify_all();
        }
        total.directories += counts.directories;
        total.entries += counts.entries;
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(worker);
    for (std::thread& t : workers)
        t.join();
    return total;
}

int bareWalkMain(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: folder_tree_bench --bare-walk LEFT RIGHT [RUNS]\n");
        return 2;
    }
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const std::vector<std::string> roots{argv[2], argv[3]};
    bareWalk(roots, threads); // warm the cache
    std::vector<double> walkMs;
    WalkCounts counts;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        counts = bareWalk(roots, threads);
        walkMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%.1f ms on %d threads, %zu directories, %zu entries\n", median(walkMs), threads,
                counts.directories, counts.entries);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--bare-walk") == 0)
        return bareWalkMain(argc, argv);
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
