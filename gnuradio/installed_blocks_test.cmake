# Installs the build into WORK_DIR/prefix and runs a flowgraph with the installed blocks, nothing
# but PYTHONPATH pointing at them (-P: not the working directory): the installed package must
# find the installed block library and plug-in library on its own, and the GRC files be there.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} OUTPUT_QUIET RESULT_VARIABLE r)
if(r)
  message(FATAL_ERROR "install failed")
endif()
if(NOT EXISTS ${prefix}/share/gnuradio/grc/blocks/ormel_mrfch.block.yml)
  message(FATAL_ERROR "the GRC block files were not installed")
endif()
unset(ENV{ORMEL_LIBRARY})
set(ENV{PYTHONPATH} ${prefix}/${MODULE_DIR})
execute_process(COMMAND ${PYTHON} -P -c [[
import sys
from gnuradio import blocks, gr, ormel
prefix = sys.argv[1]
assert ormel.__file__.startswith(prefix), ormel.__file__
tb = gr.top_block()
snk = blocks.vector_sink_c()
tb.connect(blocks.vector_source_c([1j] * 2048), ormel.channel("cawgn NSAMP=1024", 1e4), snk)
tb.run()
assert len(snk.data()) == 2048
maps = open("/proc/self/maps").read()
for lib in ("libgnuradio-ormel.so", "libormel_channels.so"):
    paths = {line.split()[-1] for line in maps.splitlines() if lib in line}
    assert paths and all(p.startswith(prefix) for p in paths), paths
]] ${prefix} RESULT_VARIABLE r)
if(r)
  message(FATAL_ERROR "the installed blocks failed")
endif()
