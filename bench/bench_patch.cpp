// Patch creation on the corpus of tests/test_patch_corpus.h: per case the time to make its BPS
// patch, the patch's size beside the IPS patch's and the reference patcher's figure, and the
// memory that making it takes: the growth of the resident set to its peak, measured in a child
// process whose peak is reset first. Run: build/brimox_bench --benchmark_filter=patch
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats/patch.h"
#include "tests/test_patch_corpus.h"

namespace {

// The number of cases: the benchmarks are registered before the corpus is built, which needs the
// test bed.
constexpr int CASES = 16;

const std::vector<PatchCase> &corpus()
{
    static const std::vector<PatchCase> cases = patch_corpus_cases();
    return cases;
}

size_t patch_size(PatchFormat format, const PatchCase &c)
{
    std::vector<unsigned char> out;
    std::string error;
    if (!patch_create(format, c.clean.data(), c.clean.size(), c.edited.data(), c.edited.size(), out, error))
        return 0;
    return out.size();
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long status_kib(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    const size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0 && line[n] == ':')
            kib = atol(line + n + 1);
    fclose(f);
    return kib;
}

// The growth of the resident set from before one BPS creation of c to its peak during it, in
// KiB, or -1 when it cannot be measured. In a child whose free heap memory has gone back to the
// system, whose large blocks are mapped afresh (no threshold raised by the parent's frees), and
// whose peak is reset to what it holds (clear_refs 5): every page the creation touches counts.
long creation_peak_kib(const PatchCase &c)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        long growth = -1;
        malloc_trim(0);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        FILE *reset = fopen("/proc/self/clear_refs", "w");
        if (reset && fputs("5", reset) >= 0 && fclose(reset) == 0) {
            const long before = status_kib("VmRSS");
            patch_size(PATCH_BPS, c);
            const long peak = status_kib("VmHWM");
            if (before >= 0 && peak >= 0)
                growth = peak - before;
        }
        const bool sent = write(fds[1], &growth, sizeof growth) == static_cast<ssize_t>(sizeof growth);
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    long growth = -1;
    if (read(fds[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth))
        growth = -1;
    close(fds[0]);
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return growth;
}

void bm_patch_create_bps(benchmark::State &state)
{
    const std::vector<PatchCase> &cases = corpus();
    if (static_cast<int>(cases.size()) != CASES) {
        state.SkipWithError("the corpus has another number of cases: set CASES");
        return;
    }
    const PatchCase &c = cases[state.range(0)];
    state.SetLabel(c.name);
    std::vector<unsigned char> out;
    std::string error;
    for (auto _ : state) {
        if (!patch_create(PATCH_BPS, c.clean.data(), c.clean.size(), c.edited.data(), c.edited.size(), out, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bps"] = static_cast<double>(out.size());
    state.counters["ips"] = static_cast<double>(patch_size(PATCH_IPS, c));
    state.counters["reference"] = c.reference;
    const long peak = creation_peak_kib(c);
    state.counters["peak_MiB"] = peak < 0 ? -1.0 : peak / 1024.0;
}
BENCHMARK(bm_patch_create_bps)->DenseRange(0, CASES - 1)->Unit(benchmark::kMillisecond);

} // namespace
