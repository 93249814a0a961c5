#!/usr/bin/env bash
# Compiles FormatProbe.cpp once per case with -Werror=format: case 0 (C strings) must compile,
# every other case (a CString or std::string where the format wants a C string or an int) must
# fail with a format diagnostic. Exits non-zero, saying which case, otherwise.
#   check-format-attribute.sh COMPILER SOURCE_DIR
set -uo pipefail
compiler="$1"
source_dir="$2"
probe="$source_dir/tests/mfc/formatprobe/FormatProbe.cpp"
flags=(-std=c++20 -fsyntax-only -Wformat -Werror=format -I "$source_dir")
status=0

if ! out=$("$compiler" "${flags[@]}" -DPROBE_CASE=0 "$probe" 2>&1); then
  echo "case 0 (C strings) does not compile, so the other cases prove nothing:"
  echo "$out"
  exit 1
fi
for probe_case in 1 2 3 4; do
  if out=$("$compiler" "${flags[@]}" -DPROBE_CASE=$probe_case "$probe" 2>&1); then
    echo "case $probe_case compiled, but its argument does not match the format"
    status=1
  elif ! grep -q 'Werror=format' <<<"$out"; then
    echo "case $probe_case failed for another reason than the format check:"
    echo "$out"
    status=1
  else
    echo "case $probe_case refused: $(grep -m1 'error:' <<<"$out")"
  fi
done
exit $status
