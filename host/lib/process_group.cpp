/*
 * Messages between ranks are decoded and failures shared among them here. A byte_reader moves its
 * offset on with each field, so fields must be read in the order they were written, as
 * rank_failure's write and read do. agree_on_failure gathers one string per rank, and the first
 * that is not empty becomes the same exception everywhere.
 */
#include "process_group.hpp"

#include <cstring>

namespace ormel::host {

namespace {

[[noreturn]] void ended_early() { throw std::logic_error("a message between ranks ended early"); }

void take(const std::string& bytes, std::size_t& at, void* out, std::size_t n) {
    if (bytes.size() - at < n) ended_early();
    std::memcpy(out, bytes.data() + at, n);
    at += n;
}

}  // namespace

std::uint64_t byte_reader::u64() {
    std::uint64_t v = 0;
    take(bytes, at, &v, sizeof v);
    return v;
}

double byte_reader::f64() {
    double v = 0.0;
    take(bytes, at, &v, sizeof v);
    return v;
}

std::uint64_t byte_reader::count(std::size_t item_bytes) {
    const std::uint64_t n = u64();
    // Dividing what is left, instead of multiplying n by item_bytes, keeps a huge count from
    // wrapping round and passing. With 20 bytes left and items of 8, a count of 2 passes and 3 is
    // refused.
    if (n > (bytes.size() - at) / item_bytes) ended_early();
    return n;
}

std::string byte_reader::text() {
    const std::uint64_t n = count(1);
    std::string s = bytes.substr(at, n);
    at += n;
    return s;
}

rank_failure rank_failure::of(const std::exception& e) {
    rank_failure f;
    f.message = e.what();
    if (const auto* usage = dynamic_cast<const usage_error*>(&e)) {
        f.usage = true;
        f.subject = usage->subject_id();
    }
    // failed() reads an empty message as no failure, so an exception with an empty what() is given
    // some text.
    if (f.message.empty()) f.message = "an unnamed failure";
    return f;
}

void rank_failure::write(byte_writer& out) const {
    out.text(message);
    out.u64(static_cast<std::uint64_t>(subject));
    out.u64(usage ? 1 : 0);
}

rank_failure rank_failure::read(byte_reader& in) {
    rank_failure f;
    f.message = in.text();
    f.subject = static_cast<error_subject>(in.u64());
    f.usage = in.u64() != 0;
    return f;
}

void rank_failure::raise(int rank) const {
    if (usage) throw usage_error(message, subject);
    throw group_failure(rank == 0 ? message : "rank " + std::to_string(rank) + ": " + message);
}

void agree_on_failure(process_group& group, const std::string& mine) {
    if (group.size() == 1) {
        if (!mine.empty()) throw group_failure(mine);
        return;
    }
    const std::vector<std::string> all = group.all_gather(mine);
    for (std::size_t r = 0; r < all.size(); ++r)
        if (!all[r].empty()) throw group_failure(r == 0 ? all[r] : "rank " + std::to_string(r) + ": " + all[r]);
}

}  // namespace ormel::host
