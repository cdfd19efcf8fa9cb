// The processes a sweep's work is spread over, seen from one of them: the ranks of an MPI job, or
// the process alone. The host library divides work and folds counts through this interface only,
// so it never depends on a transport; the command line supplies MPI's when it runs as a rank.
//
// Every rank calls the collective `all_gather` at the same points in the same order; `send` and
// `receive` pair up point to point, and messages between two ranks arrive in the order sent.
#ifndef ORMEL_HOST_PROCESS_GROUP_HPP
#define ORMEL_HOST_PROCESS_GROUP_HPP

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors.hpp"

namespace ormel::host {

class process_group {
public:
    virtual ~process_group() = default;
    virtual int rank() const = 0;
    virtual int size() const = 0;
    // Every rank's bytes, in rank order, on every rank.
    virtual std::vector<std::string> all_gather(const std::string& mine) = 0;
    virtual void send(int to, const std::string& bytes) = 0;
    virtual std::string receive(int from) = 0;
};

// The process on its own.
class solo_group final : public process_group {
public:
    int rank() const override { return 0; }
    int size() const override { return 1; }
    std::vector<std::string> all_gather(const std::string& mine) override { return {mine}; }
    void send(int, const std::string&) override { throw std::logic_error("a process alone has no one to send to"); }
    std::string receive(int) override { throw std::logic_error("a process alone has no one to receive from"); }
};

// A failure every rank of the group has learnt of: rank 0 reports it (its message names the rank
// it happened on), the others stay silent so that the job prints it once.
struct group_failure : run_error {
    using run_error::run_error;
};

// Each rank's failure so far (empty: none); collective. When any rank failed, throws
// group_failure on every rank with the first failed rank's message.
void agree_on_failure(process_group& group, const std::string& mine);

// Values packed for another rank of the same build: native byte order, since the ranks of one job
// run the one binary.
struct byte_writer {
    std::string bytes;
    void u64(std::uint64_t v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void f64(double v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void text(const std::string& s) {
        u64(s.size());
        bytes += s;
    }
};

// Reads what a byte_writer wrote; a short message is a logic error, not a user's.
struct byte_reader {
    const std::string& bytes;
    std::size_t at = 0;
    std::uint64_t u64();
    double f64();
    std::string text();
    // A count of items of `item_bytes` each, refused when they cannot all be in what is left.
    std::uint64_t count(std::size_t item_bytes);
    bool done() const { return at == bytes.size(); }
};

// What failed on a rank, as it travels to the others (nothing, when the message is empty).
struct rank_failure {
    std::string message;
    error_subject subject = error_subject::none;
    bool usage = false;  // a usage_error: a value the caller gave, the same on every rank

    static rank_failure of(const std::exception& e);
    bool failed() const { return !message.empty(); }
    void write(byte_writer& out) const;
    static rank_failure read(byte_reader& in);
    // On every rank that learns of it: a usage_error as itself (every rank would have met it),
    // anything else as group_failure naming `rank`.
    [[noreturn]] void raise(int rank) const;
};

}  // namespace ormel::host

#endif
