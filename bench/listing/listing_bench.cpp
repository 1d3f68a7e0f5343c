// Lists a folder the way the viewer does (every picture file, natural order)
// several times with a fresh lister each time, and prints the median time.
//
//   listing_bench DIR [RUNS]   ->  "files=N median_ms=M min_ms=m runs=R"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "browse/FolderList.h"

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: listing_bench DIR [RUNS]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
    std::vector<double> ms;
    qsizetype files = 0;
    for (int i = 0; i < runs; ++i) {
        TFolderList list;  // a new lister: nothing kept from the run before
        QElapsedTimer t;
        t.start();
        files = list.List(dir).size();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("files=%lld median_ms=%.2f min_ms=%.2f runs=%d\n", static_cast<long long>(files),
                ms[ms.size() / 2], ms.front(), runs);
    return 0;
}
