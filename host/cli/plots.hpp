// Plots as PNG files drawn by gnuplot, each with its data as CSV and its gnuplot script beside
// it, so the data can be redrawn in any tool. Without gnuplot the data and scripts still appear.
#ifndef ORMEL_HOST_PLOTS_HPP
#define ORMEL_HOST_PLOTS_HPP

#include <string>
#include <vector>

namespace ormel::host {

class plot_writer {
public:
    // Creates `directory` when it does not exist; throws run_error when it cannot.
    explicit plot_writer(std::string directory);

    // Writes NAME.csv (csv_content, header first) and NAME.gp, whose `body` plots from the file
    // named by the gnuplot variable `data`, then draws NAME.png. The script sets the terminal,
    // output and CSV separator itself.
    void add(const std::string& name, const std::string& title, const std::string& csv_content,
             const std::string& body);

    // One line per plot drawn, or how to draw them when gnuplot is missing or failed.
    std::vector<std::string> report() const;

private:
    std::string directory_;
    std::vector<std::string> drawn_;
    std::vector<std::string> undrawn_;
    bool gnuplot_missing_ = false;
};

// Finds an executable on PATH.
bool have_program(const std::string& name);

}  // namespace ormel::host

#endif
