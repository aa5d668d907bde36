// The least any program on this stack pays before it does any work: QtCore and
// the C++ runtime loaded and relocated, one string made and written. Its peak
// memory is the floor under kestrany's start-up that bench/compare_tools.py
// prints beside git's and GNU diff's whole runs on small pairs.

#include <QByteArray>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
    const QByteArray text = QString::fromLocal8Bit(argc > 1 ? argv[1] : "").toUtf8();
    std::printf("%lld\n", static_cast<long long>(text.size()));
    return 0;
}
