// Any bytes as a report file, loaded with two and three peaks: the loader must report problems,
// never crash, and always make exactly peaks * peaks rows for the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "density_core/transition_rows.h"

namespace {
std::string scratch_file() {
    static const std::string path = [] {
        char name[] = "/tmp/report_fuzz_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratch_file();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    for (int peaks : {2, 3}) {
        const density::ReportLoad load = density::read_report_files({path}, peaks);
        if (load.rows.row_total != peaks * peaks) std::abort();
    }
    return 0;
}
