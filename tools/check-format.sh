#!/bin/bash
# Checks, changing nothing, that every .cpp and .h of the tree is formatted as the repo's .clang-format
# says: prints each difference and the files that have one, and fails when there is any.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
out=$(git ls-files -z '*.cpp' '*.h' | xargs -0 -r -n 50 -P "$(nproc)" "$CLANG_FORMAT" --dry-run -Werror 2>&1) && exit 0
printf '%s\n' "$out"
files=$(printf '%s\n' "$out" | sed -n 's/^\([^: ]*\.\(cpp\|h\)\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)
echo "check-format: $(printf '%s\n' "$files" | grep -c .) files differ from .clang-format (clang-format -i FILE mends one):"
printf '  %s\n' $files
exit 1
