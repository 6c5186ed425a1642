// Taking over a large pending file of an earlier version: the time and the memory the reading costs, next to a raw
// scan of the same file's lines (read(2) in 64 KiB chunks, counting line feeds) in the same run, three rounds,
// medians. The file holds sales added and dropped again as that version did, a few left open.
//
//   build/bench/bench_pendingfile [megabytes=300]

#include "sync/ledger/pendingjournal.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// The process's resident peak so far, in MiB.
double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

qint64 rawLineCount(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    std::vector<char> chunk(65536);
    qint64 lines = 0;
    for (ssize_t n; (n = ::read(fd, chunk.data(), chunk.size())) > 0;)
        lines += std::count(chunk.data(), chunk.data() + n, '\n');
    ::close(fd);
    return lines;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 300;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("VendasPendentes.journal"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        qint64 key = 0;
        while (f.size() < megabytes << 20) {
            ++key;
            const QByteArray add
                = QStringLiteral(R"({"op":"+","pdv":"1","id":[%1,"1","A"],"chave":%1,"marcas":)"
                                 R"([["MOV_SUBTVENDAS",%2],["MOV_SUBTVENDAS",%3],["MOV_RECEBER",%4]]})")
                      .arg(key)
                      .arg(key * 10 + 1)
                      .arg(key * 10 + 2)
                      .arg(key * 10 + 3)
                      .toUtf8();
            f.write(add + '\n');
            if (key % 10000 != 0)
                f.write(QStringLiteral(R"({"op":"-","chave":%1})").arg(key).toUtf8() + '\n');
        }
    }
    const double fileMiB = double(QFile(path).size()) / double(1 << 20);
    const double before = peakMiB();
    std::vector<double> readMs, rawMs;
    qsizetype open = 0;
    qint64 lines = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        open = recebe::pendingjournal::read(path).size();
        readMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        lines = rawLineCount(path);
        rawMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double grown = peakMiB() - before;
    std::printf("pending file: %.0f MiB, %lld lines, %lld entries left open\n", fileMiB, static_cast<long long>(lines),
                static_cast<long long>(open));
    std::printf("read (median of 3): %.0f ms; raw line scan: %.0f ms; ratio %.2f\n", median(readMs), median(rawMs),
                median(readMs) / median(rawMs));
    std::printf("resident peak grown by the reads: %.1f MiB (%.3f of the file)\n", grown, grown / fileMiB);
    return 0;
}
