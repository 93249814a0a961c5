#!/usr/bin/env bash
# A host outside this tree, built against the installed package and run against the installed
# simulator: installs the build into a temp prefix, configures and builds project/ with
# find_package(trevora CONFIG) from that prefix only, compiles PkgConfigProbe.cpp with nothing but
# `pkg-config --cflags --libs trevora`, then starts the installed trevora-sim, points a private
# registry's port at it, runs the host and checks from the simulator's transcript that the
# injection went out on the line.
#   run-consumer-test.sh --build-dir DIR --source-dir DIR --cmake CMAKE --cxx CXX
#     [--cxx-flags=FLAGS] [--exe-linker-flags=FLAGS] [--build-type=TYPE] [--generator G]
#     [--make-program P] [--libdir lib] [--bindir bin] [--includedir include] --version X.Y.Z
# TREVORA_KEEP_TEST_FILES=1 keeps the work folder (prefix, builds, logs, transcript).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/consumer/install-prefix.sh
. "$here/install-prefix.sh" "$@"

command -v pkg-config >/dev/null 2>&1 || skip "pkg-config is not installed"

# Shows a step's log when it failed, then fails.
run_logged() {
  local name=$1 seconds=$2
  shift 2
  if ! timeout --kill-after=10 "$seconds" "$@" >"$work/$name.log" 2>&1 </dev/null; then
    sed 's/^/    /' "$work/$name.log" >&2
    fail "$name failed: $*"
  fi
}

sim=$prefix/$bindir/trevora-sim
[ -x "$sim" ] || fail "the install put no trevora-sim in $bindir/"

# --- the CMake package ---

step "configure the consumer project against $prefix"
consumer_build=$work/consumer-build
configure=("$cmake" -S "$here/project" -B "$consumer_build"
  -DCMAKE_PREFIX_PATH="$prefix"
  -DCMAKE_CXX_COMPILER="$cxx"
  -DCMAKE_CXX_FLAGS="$cxx_flags"
  -DCMAKE_EXE_LINKER_FLAGS="$exe_linker_flags"
  -DCMAKE_BUILD_TYPE="$build_type"
  # Not the build tree through a package registry; the prefix path comes before a copy in
  # /usr/local, and where the package was taken from is checked below.
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
[ -n "$generator" ] && configure+=(-G "$generator")
[ -n "$make_program" ] && configure+=(-DCMAKE_MAKE_PROGRAM="$make_program")
run_logged consumer-configure 120 "${configure[@]}"
found=$(sed -n 's/^trevora_DIR:[A-Z]*=//p' "$consumer_build/CMakeCache.txt")
[ "$(realpath "$found")" = "$(realpath "$prefix/$libdir/cmake/trevora")" ] \
  || fail "find_package(trevora) took the package from '$found', not from the prefix"

step "build the consumer project"
run_logged consumer-build 300 "$cmake" --build "$consumer_build"
consumer=$consumer_build/trevora_consumer
if command -v ldd >/dev/null 2>&1; then
  # ldd's output is taken whole first: grep -q leaves a pipe early, and under pipefail ldd's
  # SIGPIPE would make the check fail now and then.
  loaded=$(env -u LD_LIBRARY_PATH ldd "$consumer")
  while read -r name _ resolved _; do
    case $(realpath -m -- "$resolved") in
      "$(realpath "$prefix/$libdir")/"*) ;;
      *) fail "the consumer loads $name from '$resolved', not from the prefix" ;;
    esac
  done < <(grep 'libtrevora' <<<"$loaded")
  grep -q "libtrevora.so.${version%%.*} => " <<<"$loaded" \
    || fail "the consumer does not load libtrevora.so"
fi
run_logged consumer-mfc-only 60 "$consumer_build/trevora_consumer_mfc_only"
grep -qx 'CString: 2.50' "$work/consumer-mfc-only.log" || fail "trevora::mfc alone did not format 2.50"
run_logged consumer-host-only 60 env TREVORA_REGISTRY="$work/host-only-registry.toml" \
  "$consumer_build/trevora_consumer_host_only"
grep -qx 'pulse: done, sent 2 lines' "$work/consumer-host-only.log" || fail "trevora::host alone did not give the pulse"

# --- pkg-config ---

step "compile a program with pkg-config --cflags --libs trevora"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion trevora)" = "$version" ] || fail "pkg-config reports trevora $(pkg-config --modversion trevora), not $version"
read -r -a pc_cflags <<<"$(pkg-config --cflags trevora)"
read -r -a pc_libs <<<"$(pkg-config --libs trevora)"
mapfile -t pc_include_dirs < <(for flag in "${pc_cflags[@]}"; do
  case $flag in -I*) realpath -m -- "${flag#-I}" ;; esac
done)
for dir in "$prefix/$includedir" "$prefix/$includedir/trevora"; do
  printf '%s\n' "${pc_include_dirs[@]}" | grep -qxF -- "$(realpath "$dir")" \
    || fail "pkg-config --cflags trevora does not give $dir: ${pc_cflags[*]}"
done
probe=$work/pkgconfig-probe
run_logged pkgconfig-compile 300 "$cxx" -std=c++20 -Wall -Wextra -Werror "${cxx_flag_words[@]}" \
  "$here/pkgconfig/PkgConfigProbe.cpp" -o "$probe" "${pc_cflags[@]}" "${pc_libs[@]}" \
  "${exe_linker_flag_words[@]}" -Wl,-rpath,"$prefix/$libdir"
export TREVORA_REGISTRY=$work/registry.toml
# The consumer makes its methods folder under the temp folder: this work folder's.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
run_logged pkgconfig-probe 60 "$probe"
grep -qx "method file: /nonexistent/methods/Probe.tx500" "$work/pkgconfig-probe.log" \
  || fail "the pkg-config program did not name the method file as expected"

# --- the host against the installed simulator ---

step "start the installed trevora-sim"
# Under a time limit of its own as well, so that it cannot outlive a test that was killed outright.
timeout --preserve-status --kill-after=10 600 "$sim" --transcript "$work/transcript.jsonl" \
  >"$work/sim.out" 2>"$work/sim.err" </dev/null &
sim_pid=$!
cleanup_actions+=('[ -n "${sim_pid:-}" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null')
device=""
for _ in $(seq 1 200); do
  device=$(head -n 1 "$work/sim.out" 2>/dev/null || true)
  [ -n "$device" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.err" >&2; fail "trevora-sim ended before it named its device"; }
  sleep 0.05
done
[ -n "$device" ] && [ -e "$device" ] || { cat "$work/sim.err" >&2; fail "trevora-sim named no device within 10 s (got '$device')"; }
echo "simulator on $device"

write_registry() {
  printf '[Inlets.InletKernel.Trevora]\nPort = "%s"\n' "$1" >"$TREVORA_REGISTRY"
}

step "run the consumer against a port that does not exist: it must not report success"
write_registry "$work/no-such-port"
if timeout --kill-after=10 60 "$consumer" 62 >"$work/consumer-noport.log" 2>&1 </dev/null; then
  sed 's/^/    /' "$work/consumer-noport.log" >&2
  fail "the consumer exited 0 although the port could not be opened"
fi
grep -qx 'InitialiseComms: 0' "$work/consumer-noport.log" \
  || { sed 's/^/    /' "$work/consumer-noport.log" >&2; fail "InitialiseComms did not answer 0 for a missing port"; }

step "run the consumer against the simulator"
write_registry "$device"
run_logged consumer-run 120 "$consumer" 62
sed 's/^/    /' "$work/consumer-run.log"
grep -qx 'InitialiseComms: 1' "$work/consumer-run.log" || fail "InitialiseComms did not answer 1"
grep -qx 'StartMethod("Consumer injection", 62): 1' "$work/consumer-run.log" || fail "StartMethod did not answer 1"

step "stop the simulator and read its transcript"
kill -TERM "$sim_pid"
sim_status=0
wait "$sim_pid" || sim_status=$?
sim_pid=""
[ "$sim_status" = 0 ] || { cat "$work/sim.err" >&2; fail "trevora-sim exited $sim_status after SIGTERM"; }
# {"t_ms":12.345,"dir":"rx","text":"TRAY=60\r"}: the lines the sampler received, as JSON text.
received=$(sed -n 's/.*"dir":"rx","text":"\(.*\)"}[[:space:]]*$/\1/p' "$work/transcript.jsonl")
# Rack types 0, 2, 3, 4: vial 62 lies in rack 3 (60 places) at position 121; the first injection
# after the module loads announces the tray; no rinse; then the start pulse.
expected='HOME\r
TRAY=60\r
POS=120\r
DOWN=50\r
SET AUX=1\r
RES AUX=1\r'
if [ "$received" != "$expected" ]; then
  echo "expected on the line:" >&2
  sed 's/^/    /' <<<"$expected" >&2
  echo "received:" >&2
  sed 's/^/    /' <<<"$received" >&2
  fail "the simulator did not receive the injection's commands"
fi
echo "PASS: consumer built with CMake and pkg-config against $prefix; the injection reached trevora-sim"
