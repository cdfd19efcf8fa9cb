/*
 * Draws a one-line bar on standard error by returning to the line's start and printing over it.
 * The constructor fixes whether drawing is enabled, update redraws under the mutex, and done wipes
 * the line. The destructor calls done too; a second call in a row prints nothing because shown_ is
 * cleared.
 */
#include "progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ormel::host {

progress_bar::progress_bar(std::string what, bool quiet)
    : what_(std::move(what)),
      enabled_(!quiet && isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

progress_bar::~progress_bar() { done(); }

void progress_bar::update(double fraction) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Short runs stay silent; a drawn bar refreshes at most ten times a second.
    if (elapsed < 1.0 || std::chrono::duration<double>(now - last_draw_).count() < 0.1) return;
    last_draw_ = now;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int width = 30;
    // At fraction 0.5 this gives 15 signs and 15 blanks; the clamp keeps the count within the
    // 30-character literal.
    const int filled = static_cast<int>(fraction * width);
    const double rate = fraction / elapsed;
    // At fraction 0 there is no rate to divide by, so 0 s is shown.
    const double left = rate > 0.0 ? (1.0 - fraction) / rate : 0.0;
    std::fprintf(stderr, "\r%s [%.*s%*s] %5.1f%%  %.1f%%/s  %.0f s left ", what_.c_str(), filled,
                 "==============================", width - filled, "", 100.0 * fraction, 100.0 * rate, left);
    std::fflush(stderr);
    shown_ = true;
}

void progress_bar::done() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_) {
        std::fprintf(stderr, "\r%*s\r", 90, "");
        std::fflush(stderr);
        shown_ = false;
    }
}

}  // namespace ormel::host
