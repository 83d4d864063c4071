// Writes the program's icon as a PNG (resources/telvo-config.png is made with it):
//   telvo-config-icon PATH [SIZE]
#include "app/appicon.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("Usage: telvo-config-icon PATH [SIZE]\n", stderr);
        return 2;
    }
    const int size = argc == 3 ? std::atoi(argv[2]) : 128;
    if (size < 16 || size > 1024) {
        std::fputs("telvo-config-icon: SIZE must be 16 to 1024\n", stderr);
        return 2;
    }
    if (!telvo::DrawAppIcon(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "telvo-config-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
