// kav-bench-data KIND SIZE: writes SIZE bytes of the benchmark data (text, binary or mixed) to
// standard output, for the benchmark script's whole-process comparisons.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_data.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kav-bench-data text|binary|mixed SIZE\n");
        return 2;
    }
    const std::string kind = argv[1];
    const std::size_t size = std::strtoull(argv[2], nullptr, 10);
    const auto data = kind == "text"     ? bench_data::Text(size)
                      : kind == "binary" ? bench_data::Binary(size)
                                         : bench_data::Mixed(size);
    return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
}
