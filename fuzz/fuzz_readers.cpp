// Feeds the host tool's signal-file readers whatever bytes the fuzzer makes, under every format:
// a malformed, truncated or hostile file must end in the tool's run error naming the problem, never
// in a crash, a hang, another exception or an allocation out of proportion to the file. Whatever
// the .npy reader accepts goes back through the .npy writer in every element type, which must give
// it back unchanged (float64 forms) or stay unchanged once rounded (float32 forms).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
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

// One scratch file per extension, named once: every format the readers know, and the writer's trip.
const std::string& scratch_path(const char* extension) {
    static std::map<std::string, std::string> paths;
    std::string& path = paths[extension];
    if (path.empty()) {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(dir) + "/ormel-fuzz-readers-" + std::to_string(getpid()) + "." + extension;
    }
    return path;
}

void write_scratch(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fault("cannot write", path.c_str());
    if (size > 0 && std::fwrite(data, 1, size, f) != size) fault("cannot write", path.c_str());
    std::fclose(f);
}

bool same_bits(const ormel::host::signal& a, const ormel::host::signal& b) {
    if (a.complex != b.complex || a.samples.size() != b.samples.size()) return false;
    return a.samples.empty() ||
           std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof a.samples[0]) == 0;
}

ormel::host::signal through_npy(const std::string& bytes) {
    const std::string& path = scratch_path("back.npy");
    write_scratch(path, bytes.data(), bytes.size());
    try {
        ormel::host::signal back = ormel::host::read_signal(path, ormel::host::file_format::npy);
        std::remove(path.c_str());
        return back;
    } catch (const ormel::host::run_error& e) {
        fault("npy writer: its file is refused", e.what());
    }
}

void check_npy_writer(const ormel::host::signal& s) {
    using namespace ormel::host;
    if (!same_bits(through_npy(encode_signal(file_format::npy, s)), s)) fault("npy round trip", "changed a sample");
    for (const npy_dtype dtype : {npy_dtype::f4, npy_dtype::f8, npy_dtype::c8, npy_dtype::c16}) {
        const bool real_type = dtype == npy_dtype::f4 || dtype == npy_dtype::f8;
        std::string first;
        try {
            first = encode_signal({file_format::npy, dtype}, s);
        } catch (const usage_error&) {
            if (real_type && s.complex) continue;
            fault("npy writer", "refused a real type for real samples");
        } catch (const run_error&) {
            // A value beyond float32's range; a float64 type holds every value.
            if (dtype == npy_dtype::f4 || dtype == npy_dtype::c8) continue;
            fault("npy writer", "refused a float64 type");
        }
        if (real_type && s.complex) fault("npy writer", "wrote complex samples as real ones");
        if (encode_signal({file_format::npy, dtype}, through_npy(first)) != first)
            fault("npy writer", "a second trip changed the file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ormel::host;
    const file_format formats[] = {file_format::csv, file_format::npy, file_format::f64, file_format::c64,
                                   file_format::cf32};
    for (file_format format : formats) {
        const std::string& path = scratch_path(format_name(format));
        write_scratch(path, data, size);
        try {
            const signal s = read_signal(path, format);
            // Every sample takes at least one byte of the file, whatever its format.
            if (s.samples.size() > size) fault("more samples than bytes", format_name(format));
            if (format == file_format::npy) check_npy_writer(s);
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
