// The plug-in library the module's calls use: found as the command line finds it, or named by
// use_library(), and shared by every element made from it.
#ifndef ORMEL_PYTHON_LIBRARY_HPP
#define ORMEL_PYTHON_LIBRARY_HPP

#include <memory>
#include <optional>
#include <string>

#include "reference_host.hpp"

namespace ormel::python {

std::shared_ptr<ormel::host::plugin_library> current_library();
void use_library(const std::optional<std::string>& path);
std::string library_path();

}  // namespace ormel::python

#endif
