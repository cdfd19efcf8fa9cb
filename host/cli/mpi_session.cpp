// The session of a tool built with MPI: ranks of MPI_COMM_WORLD when launched as one, with MPI
// initialised only then. The host library's threads never call MPI (each rank's main thread does,
// between its rounds of work), so MPI_THREAD_FUNNELED is all it asks for.
#include <mpi.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <limits>

#include "cluster.hpp"

namespace ormel::host {

namespace {

cluster_session* current = nullptr;
int world_rank = 0;

constexpr int message_tag = 1;

int checked_count(std::size_t n) {
    if (n > static_cast<std::size_t>(INT_MAX)) throw run_error("a message between ranks above 2 GiB");
    return static_cast<int>(n);
}

class mpi_group final : public process_group {
public:
    mpi_group() {
        MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
        MPI_Comm_size(MPI_COMM_WORLD, &size_);
        // For the tests of a rank lost mid-run: this rank dies by SIGKILL once it has results to
        // share, as a rank killed by the scheduler or a failing node would.
        if (const char* v = std::getenv("ORMEL_HOST_TEST_KILL_RANK"); v && *v && std::atoi(v) == rank_)
            kill_on_gather_ = 2;
    }
    int rank() const override { return rank_; }
    int size() const override { return size_; }

    std::vector<std::string> all_gather(const std::string& mine) override {
        if (kill_on_gather_ > 0 && --kill_on_gather_ == 0) ::raise(SIGKILL);
        unsigned long long length = mine.size();
        std::vector<unsigned long long> lengths(static_cast<std::size_t>(size_));
        MPI_Allgather(&length, 1, MPI_UNSIGNED_LONG_LONG, lengths.data(), 1, MPI_UNSIGNED_LONG_LONG, MPI_COMM_WORLD);
        std::vector<int> counts(lengths.size()), offsets(lengths.size());
        std::size_t total = 0;
        for (std::size_t r = 0; r < lengths.size(); ++r) {
            counts[r] = checked_count(lengths[r]);
            offsets[r] = checked_count(total);
            total += lengths[r];
        }
        checked_count(total);
        std::string all(total, '\0');
        MPI_Allgatherv(mine.data(), counts[static_cast<std::size_t>(rank_)], MPI_BYTE, all.data(), counts.data(),
                       offsets.data(), MPI_BYTE, MPI_COMM_WORLD);
        std::vector<std::string> out;
        for (std::size_t r = 0; r < lengths.size(); ++r)
            out.push_back(all.substr(static_cast<std::size_t>(offsets[r]), lengths[r]));
        return out;
    }

    void send(int to, const std::string& bytes) override {
        MPI_Send(bytes.data(), checked_count(bytes.size()), MPI_BYTE, to, message_tag, MPI_COMM_WORLD);
    }

    std::string receive(int from) override {
        MPI_Status status;
        MPI_Probe(from, message_tag, MPI_COMM_WORLD, &status);
        int count = 0;
        MPI_Get_count(&status, MPI_BYTE, &count);
        std::string bytes(static_cast<std::size_t>(count), '\0');
        MPI_Recv(bytes.data(), count, MPI_BYTE, from, message_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        return bytes;
    }

private:
    int rank_ = 0, size_ = 1;
    int kill_on_gather_ = 0;
};

// When a rank dies, the launcher stops the others with SIGTERM. Rank 0 says once what that means
// for the outputs (none was renamed into place: they are written only once every count is in).
extern "C" void stopped_by_launcher(int) {
    if (world_rank == 0) {
        static const char message[] =
            "ormel-host: the MPI job was stopped before every rank's counts were in (a rank failed or was "
            "killed); no output was written\n";
        const ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
        (void)ignored;
    }
    ::_exit(1);
}

}  // namespace

cluster_session::cluster_session(int argc, char** argv) : command_line_(quoted_command_line(argc, argv)) {
    current = this;
    if (launched_ranks() == 0) {
        group_ = std::make_unique<solo_group>();
        return;
    }
    int provided = 0;
    MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
    in_job_ = true;
    group_ = std::make_unique<mpi_group>();
    world_rank = group_->rank();
    struct sigaction action {};
    action.sa_handler = stopped_by_launcher;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
}

cluster_session::~cluster_session() {
    if (in_job_) MPI_Finalize();
    current = nullptr;
}

void cluster_session::abort(int status) {
    if (in_job_) MPI_Abort(MPI_COMM_WORLD, status);
    std::exit(status);
}

cluster_session& this_process() { return *current; }

}  // namespace ormel::host
