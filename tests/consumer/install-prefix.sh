# shellcheck shell=bash
# shellcheck disable=SC2034  # the variables are set for the script that sources this one
# Sourced by check-installed-tree.sh and run-consumer-test.sh: their common options, a private
# work folder removed on every way out, and `cmake --install` of the build into a prefix there.
# Sets build_dir, source_dir, cmake, cxx, cxx_flags, exe_linker_flags, build_type, libdir,
# bindir, includedir, version, generator, make_program, manifest, expect_cli, expect_sila, work
# and prefix.

build_dir="" source_dir="" cmake="" cxx="" cxx_flags="" exe_linker_flags="" build_type=""
libdir=lib bindir=bin includedir=include version="" generator="" make_program=""
manifest="" expect_cli=0 expect_sila=0

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  echo "SKIP: $*" >&2
  exit 77
}

step() {
  echo "--- $*"
}

while [ $# -gt 0 ]; do
  option=$1
  shift
  case $option in
    --*=*) value=${option#*=}; option=${option%%=*} ;;
    --*)
      [ $# -gt 0 ] || fail "option $option needs a value"
      value=$1
      shift
      ;;
    *) fail "unexpected argument '$option'" ;;
  esac
  case $option in
    --build-dir) build_dir=$value ;;
    --source-dir) source_dir=$value ;;
    --cmake) cmake=$value ;;
    --cxx) cxx=$value ;;
    --cxx-flags) cxx_flags=$value ;;
    --exe-linker-flags) exe_linker_flags=$value ;;
    --build-type) build_type=$value ;;
    --libdir) libdir=$value ;;
    --bindir) bindir=$value ;;
    --includedir) includedir=$value ;;
    --version) version=$value ;;
    --generator) generator=$value ;;
    --make-program) make_program=$value ;;
    --manifest) manifest=$value ;;
    --expect-cli) expect_cli=$value ;;
    --expect-sila) expect_sila=$value ;;
    *) fail "unknown option $option" ;;
  esac
done

[ -n "$build_dir" ] && [ -f "$build_dir/cmake_install.cmake" ] \
  || fail "--build-dir '$build_dir' is not a configured build folder (no cmake_install.cmake)"
[ -n "$source_dir" ] && [ -f "$source_dir/CMakeLists.txt" ] || fail "--source-dir '$source_dir' has no CMakeLists.txt"
[ -x "$cmake" ] || fail "--cmake '$cmake' is not a program"
[ -x "$cxx" ] || command -v "$cxx" >/dev/null 2>&1 || fail "--cxx '$cxx' is not a program"

# Compiler and linker flags are handed over as one string each, as CMake holds them.
read -r -a cxx_flag_words <<<"$cxx_flags" || true
read -r -a exe_linker_flag_words <<<"$exe_linker_flags" || true

work=$(mktemp -d "${TMPDIR:-/tmp}/trevora-install-test.XXXXXX")
prefix=$work/prefix
cleanup_actions=()
cleanup() {
  local status=$?
  local action
  for action in "${cleanup_actions[@]}"; do
    eval "$action" || true
  done
  if [ "${TREVORA_KEEP_TEST_FILES:-0}" = 1 ]; then
    echo "kept: $work" >&2
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Nothing of the user's own set-up may leak in: a private home and configuration.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config
export XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$HOME"
unset TREVORA_REGISTRY TREVORA_METHODS

step "cmake --install $build_dir --prefix $prefix"
timeout --kill-after=10 120 "$cmake" --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 </dev/null \
  || { cat "$work/install.log" >&2; fail "cmake --install failed"; }
