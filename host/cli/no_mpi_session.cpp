// The session of a tool built without MPI: always a process on its own.
#include <cstdlib>

#include "cluster.hpp"

namespace ormel::host {

namespace {
cluster_session* current = nullptr;
}

cluster_session::cluster_session(int argc, char** argv)
    : group_(std::make_unique<solo_group>()), command_line_(quoted_command_line(argc, argv)) {
    // Run alone, every rank would do the whole job and write the same outputs.
    if (launched_ranks() > 1)
        refusal_ = "started as one of " + std::to_string(launched_ranks()) +
                   " MPI ranks, but this ormel-host was built without MPI";
    current = this;
}

cluster_session::~cluster_session() { current = nullptr; }

void cluster_session::abort(int status) { std::exit(status); }

cluster_session& this_process() { return *current; }

}  // namespace ormel::host
