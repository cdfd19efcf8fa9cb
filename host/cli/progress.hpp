// A progress bar on standard error for work that runs longer than about a second, shown only when
// standard error is a terminal.
#ifndef ORMEL_HOST_PROGRESS_HPP
#define ORMEL_HOST_PROGRESS_HPP

#include <chrono>
#include <mutex>
#include <string>

namespace ormel::host {

class progress_bar {
public:
    progress_bar(std::string what, bool quiet);
    ~progress_bar();
    progress_bar(const progress_bar&) = delete;
    progress_bar& operator=(const progress_bar&) = delete;
    // fraction in [0, 1]; safe to call from several threads.
    void update(double fraction);
    void done();

private:
    std::string what_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
    std::mutex mutex_;
};

}  // namespace ormel::host

#endif
