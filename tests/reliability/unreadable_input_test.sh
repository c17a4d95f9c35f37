#!/usr/bin/env bash
# Inputs that may not be read: a file without read permission, and a file in a directory that
# may not be searched. Each run must end with "Error opening input file NAME", status 1, and
# nothing created. Permissions do not apply to root, so as root the runs are made as the user
# "nobody" through setpriv; where that is impossible the test is skipped (status 77).
#
#   unreadable_input_test.sh GLAMBER
set -uo pipefail

glamber=$(realpath "$1")
source "$(dirname "$0")/outcome.sh"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if ! command -v setpriv > /dev/null || ! id nobody > /dev/null 2>&1; then
    echo "SKIPPED: running as root, and setpriv or the user nobody is missing"
    exit 77
  fi
  as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  if ! "${as_user[@]}" true 2> /dev/null; then
    echo "SKIPPED: running as root, and setpriv cannot drop to nobody here"
    exit 77
  fi
fi

work=$(mktemp -d)
trap 'chmod -R u+rwx "$work" 2> /dev/null; rm -rf "$work"' EXIT
# The binary and the directories must be reachable for the user of the runs.
chmod 755 "$work"
cp "$glamber" "$work/glamber"
chmod 755 "$work/glamber"
glamber=$work/glamber
printf '0 0 0 1 0 0 0 1 0\n0 0 1 1 0 1 0 1 1 1 0 0\n' > "$work/mesh.txt"

unreadable_run() {
  (cd "$dir" && exec timeout -s KILL "$run_limit" "${as_user[@]}" "$glamber" "$@" \
    > stdout 2> stderr)
  status=$?
}

fresh_open_dir
cp "$work/mesh.txt" "$dir/in.txt"
chmod 000 "$dir/in.txt"
unreadable_run in.txt out.dat
expect_failure "file without read permission" "$dir" "Error opening input file in.txt"

fresh_open_dir
mkdir "$dir/in.closed"
cp "$work/mesh.txt" "$dir/in.closed/m.txt"
chmod 000 "$dir/in.closed"
unreadable_run in.closed/m.txt out.dat
expect_failure "file in a directory that may not be searched" "$dir" \
  "Error opening input file in.closed/m.txt"

# The same runs with the permissions given back convert: the failures above were the
# permissions', not the user's or the files'.
chmod 755 "$dir/in.closed"
chmod 644 "$dir/in.closed/m.txt"
unreadable_run in.closed/m.txt out.dat
expect_scene "the same file made readable" "$dir" out.dat

finish "unreadable inputs${as_user[0]:+ (as nobody)}: all refused with their message"
