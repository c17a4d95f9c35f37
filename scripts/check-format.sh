#!/usr/bin/env bash
# Checks that every C++ file under version control is formatted as .clang-format says, with
# clang-format 14 (Debian's clang-format-14, which scripts/install-deps.sh installs): another
# version may format the same file differently. Prints what clang-format would change and fails
# when there is anything. Set CLANG_FORMAT to use another binary.
set -euo pipefail
cd "$(dirname "$0")/.."
format="${CLANG_FORMAT:-clang-format-14}"
if ! command -v "$format" > /dev/null; then
  echo "check-format: $format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if ! git ls-files -z -- '*.cc' '*.h' | xargs -0 -r "$format" --dry-run -Werror; then
  echo "check-format: files above differ from $format's formatting; run $format -i on them" >&2
  exit 1
fi
echo "check-format: $(git ls-files -- '*.cc' '*.h' | wc -l) files formatted as $format formats them"
