# Installs the build into WORK_DIR/prefix and imports the module from there with the system's
# interpreter, with nothing but PYTHONPATH pointing at it (-P: not the working directory, which
# may hold the build tree's module): the installed module must find the
# installed plug-in library on its own.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} OUTPUT_QUIET RESULT_VARIABLE r)
if(r)
  message(FATAL_ERROR "install failed")
endif()
if(NOT EXISTS ${prefix}/${MODULE_DIR})
  message(FATAL_ERROR "the module was not installed into ${prefix}/${MODULE_DIR}")
endif()
unset(ENV{ORMEL_LIBRARY})
set(ENV{PYTHONPATH} ${prefix}/${MODULE_DIR})
execute_process(COMMAND ${PYTHON} -P -c [[
import sys, numpy as np, ormel_channels as oc
prefix = sys.argv[1]
assert oc.__file__.startswith(prefix), oc.__file__
assert oc.library_path().startswith(prefix), oc.library_path()
assert oc.run(np.ones(1024, complex), ["cawgn NSAMP=1024"]).shape == (1024,)
]] ${prefix} RESULT_VARIABLE r)
if(r)
  message(FATAL_ERROR "the installed module failed")
endif()
