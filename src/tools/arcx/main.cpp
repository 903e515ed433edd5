// arcx: the ARC engine from the shell. See arcx.h and the manual page arcx(1).
#include "tools/arcx/arcx.h"

int main(int argc, char** argv) {
    return ArcxMain(argc, argv);
}
