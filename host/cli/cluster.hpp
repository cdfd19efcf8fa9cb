// This process's place in a job: a rank of an MPI job when mpirun or srun started it (and the tool
// was built with MPI), otherwise a process on its own. The launch is told by the environment the
// launcher sets, so a plain run never initialises MPI.
#ifndef ORMEL_CLI_CLUSTER_HPP
#define ORMEL_CLI_CLUSTER_HPP

#include <memory>
#include <string>

#include "process_group.hpp"

namespace ormel::host {

// Environment variables an MPI launcher sets for its ranks: Open MPI's mpirun, PMI and PMIx
// (srun, MPICH's launcher). The size they give, 0 when none is set.
int launched_ranks();

// The words shell-quoted where they need it, so a recorded command line can be run again.
std::string quoted_command_line(int argc, char** argv);

class cluster_session {
public:
    // Joins the MPI job when launched as one of its ranks; made once, first thing in main.
    cluster_session(int argc, char** argv);
    ~cluster_session();
    cluster_session(const cluster_session&) = delete;
    cluster_session& operator=(const cluster_session&) = delete;

    process_group& group() { return *group_; }
    bool in_job() const { return in_job_; }
    // Why this process cannot take part in the job it was launched into; empty when it can.
    const std::string& refusal() const { return refusal_; }
    // The command line as given, for the partial results that record it.
    const std::string& command_line() const { return command_line_; }
    // Ends every rank of the job at once, for a failure the others cannot learn of otherwise.
    [[noreturn]] void abort(int status);

private:
    std::unique_ptr<process_group> group_;
    bool in_job_ = false;
    std::string refusal_, command_line_;
};

// The session main made.
cluster_session& this_process();

}  // namespace ormel::host

#endif
