/*
 * Writes each plot as a CSV file and a gnuplot script, then tries to draw it in a child process.
 * The constructor must first make the directory and look for gnuplot, since later calls depend on
 * both. Each call to add writes its data and script before drawing, so they remain even if the
 * drawing fails, and files the plot as drawn or undrawn. The flag for a missing gnuplot is shared
 * by these steps: once set, later plots skip the drawing, and report uses it to word its advice.
 */
#include "plots.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors.hpp"
#include "signal_io.hpp"

namespace ormel::host {

namespace {

// Creates each missing level from the top down: "a/b" makes "a" at the slash and "a/b" at the end.
// The empty prefix before a leading slash is skipped.
void make_directories(const std::string& path) {
    std::string partial;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
                throw run_error(partial + ": cannot create directory: " + std::strerror(errno));
        }
        if (i < path.size()) partial += path[i];
    }
    // EEXIST was accepted above even where the name belongs to a plain file, so the finished path
    // is checked to be a directory.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw run_error(path + ": not a directory");
}

// Runs gnuplot in `directory` with `outfile` set; answers its exit status (127: not started).
int run_gnuplot(const std::string& directory, const std::string& script, const std::string& outfile) {
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        // Only the child changes directory, so the parent's relative paths keep their meaning
        // while the script finds its CSV by bare name.
        if (::chdir(directory.c_str()) != 0) _exit(127);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        // gnuplot runs the -e text before the script, whose exists test then keeps this name
        // instead of the default picture name.
        const std::string assignment = "outfile='" + outfile + "'";
        execlp("gnuplot", "gnuplot", "-e", assignment.c_str(), script.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec failed. _exit skips the exit handlers and leaves the parent's
        // copied stdio buffers unflushed, so no output appears twice.
        _exit(127);
    }
    int status = 0;
    // A signal may interrupt the wait, which must then be repeated to collect the child.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal counts as an ordinary failure, distinct from 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

bool have_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    std::size_t start = 0;
    // The bound includes the end of the string so that a trailing colon yields one last empty
    // entry, which means the current directory.
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

namespace {

// gnuplot answers 0 even when the disk filled under it, leaving a picture without its end: a PNG
// counts as drawn only from its signature through its closing IEND chunk.
bool png_is_whole(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const unsigned char end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    unsigned char head[8], tail[12];
    // The checks run in order and stop at the first failure, so a file too short to seek 12 bytes
    // back from its end is rejected before its tail is read.
    const bool whole = std::fread(head, 1, 8, f) == 8 && std::memcmp(head, signature, 8) == 0 &&
                       std::fseek(f, -12, SEEK_END) == 0 && std::fread(tail, 1, 12, f) == 12 &&
                       std::memcmp(tail, end, 12) == 0;
    std::fclose(f);
    return whole;
}

}  // namespace

plot_writer::plot_writer(std::string directory) : directory_(std::move(directory)) {
    make_directories(directory_);
    gnuplot_missing_ = !have_program("gnuplot");
}

void plot_writer::add(const std::string& name, const std::string& title, const std::string& csv_content,
                      const std::string& body) {
    const std::string csv = name + ".csv";
    const std::string png = name + ".png";
    const std::string script = name + ".gp";
    write_file_atomically(directory_ + "/" + csv, csv_content);
    std::string text;
    text += "# " + title + "\n";
    text += "# Draw with: gnuplot " + script + " (in this directory); the data is " + csv + ".\n";
    // Run by hand the script draws the final name; run from here it draws the partial one.
    text += "if (!exists(\"outfile\")) outfile = '" + png + "'\n";
    text += "data = '" + csv + "'\n";
    text += "set terminal pngcairo size 900,600 noenhanced font 'sans,10'\n";
    text += "set output outfile\n";
    text += "set datafile separator ','\n";
    // Curve names come from the CSV's first row, which is why the content must begin with a
    // header.
    text += "set key autotitle columnhead\n";
    text += "set grid\n";
    text += "set title '" + title + "'\n";
    text += body;
    if (body.empty() || body.back() != '\n') text += "\n";
    // Closing the output makes gnuplot finish the picture file.
    text += "set output\n";
    write_file_atomically(directory_ + "/" + script, text);
    if (gnuplot_missing_) {
        undrawn_.push_back(script);
        return;
    }
    // gnuplot writes into a temporary name; only a finished picture takes the real one.
    const std::string partial = png + ".partial";
    const int status = run_gnuplot(directory_, script, partial);
    const std::string partial_path = directory_ + "/" + partial;
    // Both names are in one directory, so the rename replaces an older picture in a single step.
    if (status == 0 && png_is_whole(partial_path) &&
        std::rename(partial_path.c_str(), (directory_ + "/" + png).c_str()) == 0) {
        drawn_.push_back(directory_ + "/" + png);
    } else {
        std::remove(partial_path.c_str());
        // After a start failure the remaining plots are not attempted.
        if (status == 127) gnuplot_missing_ = true;
        undrawn_.push_back(script);
    }
}

// Undrawn plots share one line with a shell loop: for a.gp and b.gp in plots it ends "cd plots &&
// for f in a.gp b.gp; do gnuplot $f; done".
std::vector<std::string> plot_writer::report() const {
    std::vector<std::string> lines;
    for (const std::string& png : drawn_) lines.push_back("plot: " + png);
    if (!undrawn_.empty()) {
        std::string scripts;
        for (const std::string& s : undrawn_) scripts += " " + s;
        lines.push_back(std::string(gnuplot_missing_ ? "gnuplot not found" : "gnuplot failed") +
                        "; data and scripts are in " + directory_ + "; draw with: cd " + directory_ + " && for f in" +
                        scripts + "; do gnuplot $f; done");
    }
    return lines;
}

}  // namespace ormel::host
