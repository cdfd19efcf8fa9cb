#!/usr/bin/env bash
# The plug-in's dynamic symbol table must define the eight entry points and nothing else of its own.
set -euo pipefail
lib="$1"
expected="destroy_element
get_build_type
get_compiler_name
get_element_handle
get_model_hook_server
get_version
model_name
num_models_supported"
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols differ from the eight entry points:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "8 exports, nothing else"
