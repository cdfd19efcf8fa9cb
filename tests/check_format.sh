#!/usr/bin/env bash
# Every C and C++ source the repository tracks follows .clang-format. Formatting differs between
# clang-format releases, so the check runs only with the release the repository is formatted with.
set -euo pipefail
cd "$1"
if ! command -v clang-format >/dev/null 2>&1 || ! clang-format --version | grep -q 'version 14\.'; then
    echo "clang-format 14 not available: skipped"
    exit 77
fi
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.c')
if ! clang-format --dry-run -Werror "${files[@]}"; then
    echo "run: clang-format -i \$(git ls-files '*.cpp' '*.hpp' '*.h' '*.c')"
    exit 1
fi
echo "${#files[@]} files formatted"
