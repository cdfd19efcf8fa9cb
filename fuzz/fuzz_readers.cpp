// Feeds the host tool's signal-file readers whatever bytes the fuzzer makes, under every format:
// a malformed, truncated or hostile file must end in the tool's run error naming the problem, never
// in a crash, a hang, another exception or an allocation out of proportion to the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "errors.hpp"
#include "signal_io.hpp"

// Inputs are at most a few kilobytes: any single allocation above 64 MiB is out of proportion.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64:detect_leaks=1";
}

namespace {

[[noreturn]] void fault(const char* what, const char* detail) {
    std::fprintf(stderr, "reader fault: %s: %s\n", what, detail);
    std::abort();
}

const std::string& scratch_path(const char* extension) {
    static std::string paths[5];
    static const char* const extensions[5] = {"csv", "npy", "f64", "c64", "cf32"};
    for (int i = 0; i < 5; ++i)
        if (std::string(extension) == extensions[i]) {
            if (paths[i].empty()) {
                const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
                paths[i] = std::string(dir) + "/ormel-fuzz-readers-" + std::to_string(getpid()) + "." + extension;
            }
            return paths[i];
        }
    fault("no scratch path for", extension);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormel::host;
    const file_format formats[] = {file_format::csv, file_format::npy, file_format::f64, file_format::c64,
                                   file_format::cf32};
    for (file_format format : formats) {
        const std::string& path = scratch_path(format_name(format));
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) fault("cannot write", path.c_str());
        if (size > 0 && std::fwrite(data, 1, size, f) != size) fault("cannot write", path.c_str());
        std::fclose(f);
        try {
            const signal s = read_signal(path, format);
            // Every sample takes at least one byte of the file, whatever its format.
            if (s.samples.size() > size) fault("more samples than bytes", format_name(format));
        } catch (const run_error&) {
            // The expected answer to a bad file.
        } catch (const std::bad_alloc&) {
            fault("allocation out of proportion to the file", format_name(format));
        } catch (const std::exception& e) {
            fault("unexpected exception", e.what());
        }
        std::remove(path.c_str());
    }
    return 0;
}
