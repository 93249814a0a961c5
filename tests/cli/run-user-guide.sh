#!/usr/bin/env bash
# The user guide's commands, run as a reader would run them: every ```sh runnable block of the
# guide, in order, as one bash script each (set -euo pipefail), in a fresh folder holding a copy
# of the repository's examples/, with a private home, registry file and methods folder, so that
# no sampler is configured and the built-in simulated sampler answers. A block that fails, or
# one that runs longer than its bound, fails the test with its output.
#   run-user-guide.sh GUIDE BIN_DIR SOURCE_DIR
set -euo pipefail

guide=$1 bin_dir=$(cd "$2" && pwd) source_dir=$3
[ -f "$guide" ] || { echo "FAIL: no guide at $guide" >&2; exit 1; }
[ -x "$bin_dir/trevora" ] || { echo "FAIL: no trevora in $bin_dir" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/trevora-guide.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run/home" "$work/blocks"
cp -r "$source_dir/examples" "$work/run/examples"

# Block n into blocks/n.sh: the lines between "```sh runnable" and the closing fence, with the
# indentation of a block inside a list item taken off.
awk -v out="$work/blocks" '
  /^[ ]*```sh runnable[ ]*$/ { n++; match($0, /^[ ]*/); indent = RLENGTH; inside = 1; next }
  inside && /^[ ]*```[ ]*$/ { inside = 0; next }
  inside { print substr($0, indent + 1) > (out "/" n ".sh") }
' "$guide"
blocks=$(find "$work/blocks" -name '*.sh' | wc -l)
# The guide marks its commands that run anywhere; fewer than this means the marks were lost.
[ "$blocks" -ge 5 ] || { echo "FAIL: only $blocks runnable blocks in $guide" >&2; exit 1; }

failed=0
for n in $(seq 1 "$blocks"); do
  block=$work/blocks/$n.sh
  echo "--- block $n: $(head -n 1 "$block")"
  if ! (cd "$work/run" && env -u NO_COLOR -u TREVORA_REGISTRY -u TREVORA_METHODS -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
    HOME="$work/run/home" PATH="$bin_dir:$PATH" \
    timeout --kill-after=10 180 bash -euo pipefail "$block") >"$work/out-$n.log" 2>&1 </dev/null; then
    echo "FAIL: block $n of $guide:" >&2
    sed 's/^/    | /' "$block" >&2
    echo "  output:" >&2
    sed 's/^/    /' "$work/out-$n.log" >&2
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ] || { echo "FAIL: $failed of $blocks blocks of the user guide failed" >&2; exit 1; }
# What the blocks left behind is what the guide says they make.
[ -s "$work/run/results.csv" ] || { echo "FAIL: the sample-list block wrote no results.csv" >&2; exit 1; }
[ -s "$work/run/home/.local/share/trevora/methods/plasma.tx500" ] \
  || { echo "FAIL: the method block wrote no plasma.tx500 in the methods folder" >&2; exit 1; }
echo "PASS: $blocks runnable blocks of the user guide"
