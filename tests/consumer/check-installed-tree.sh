#!/usr/bin/env bash
# What `cmake --install` puts under a prefix, checked from the outside: the shared libraries with
# their SONAME links and run paths, the programs, the package files, and the headers: exactly the
# public ones (every header of the module's folders is classified in cmake/TrevoraInstall.cmake),
# none that includes a header that was not installed, each compiling on its own, and the umbrella
# header bringing in all of them.
#   check-installed-tree.sh --build-dir DIR --source-dir DIR --cmake CMAKE --cxx CXX
#     [--cxx-flags=FLAGS] [--libdir lib] [--bindir bin] [--includedir include] --version X.Y.Z
#     --manifest BUILD/trevora-headers.txt [--expect-cli 0|1] [--expect-sila 0|1]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/consumer/install-prefix.sh
. "$here/install-prefix.sh" "$@"

[ -f "$manifest" ] || fail "--manifest '$manifest' does not exist (written when the build is configured)"
command -v readelf >/dev/null 2>&1 || skip "readelf is not installed (binutils)"

include_root=$prefix/$includedir
header_root=$include_root/trevora
problems=0
problem() {
  echo "FAIL: $*" >&2
  problems=$((problems + 1))
}

# --- libraries ---

step "shared libraries, their SONAME links and run paths"
major=${version%%.*}
for library in trevora trevora_host trevora_mfc trevora_hostsupport trevora_fileaccess trevora_serialport trevora_methodrecord; do
  real=$prefix/$libdir/lib$library.so.$version
  if [ ! -f "$real" ] || [ -L "$real" ]; then
    problem "$libdir/lib$library.so.$version is not installed as a file"
    continue
  fi
  [ "$(readlink "$prefix/$libdir/lib$library.so.$major" 2>/dev/null)" = "lib$library.so.$version" ] \
    || problem "$libdir/lib$library.so.$major is not a link to lib$library.so.$version"
  [ "$(readlink "$prefix/$libdir/lib$library.so" 2>/dev/null)" = "lib$library.so.$major" ] \
    || problem "$libdir/lib$library.so is not a link to lib$library.so.$major"
  soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$library.so.$major" ] || problem "lib$library.so has SONAME '$soname', not lib$library.so.$major"
  runpath=$(readelf -d "$real" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  [ "$runpath" = '$ORIGIN' ] || problem "lib$library.so has run path '$runpath', not \$ORIGIN"
done
for archive in "$prefix/$libdir"/*.a; do
  [ -e "$archive" ] && problem "a static library was installed: ${archive#"$prefix"/} (the module's internals and the simulator stay in the build)"
done

# --- programs ---

step "programs"
programs=(trevora-sim)
[ "$expect_cli" = 1 ] && programs+=(trevora)
[ "$expect_sila" = 1 ] && programs+=(trevora-sila)
for program in "${programs[@]}"; do
  path=$prefix/$bindir/$program
  if [ ! -x "$path" ]; then
    problem "$bindir/$program is not installed"
    continue
  fi
  # It starts from the prefix with nothing but its own run path to find the libraries.
  env -u LD_LIBRARY_PATH timeout --kill-after=10 60 "$path" --help >"$work/$program-help.log" 2>&1 </dev/null \
    || { sed 's/^/    /' "$work/$program-help.log" >&2; problem "$bindir/$program --help does not run from the prefix"; }
  runpath=$(readelf -d "$path" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  case $runpath in
    *"$build_dir"*) problem "$bindir/$program still looks into the build tree: run path '$runpath'" ;;
  esac
  # Whatever it needs of the project's libraries must come from the prefix.
  if readelf -d "$path" | grep 'NEEDED.*libtrevora' >/dev/null; then  # grep reads it all: no SIGPIPE under pipefail
    [ "$runpath" = "\$ORIGIN/$(realpath --relative-to="$prefix/$bindir" "$prefix/$libdir")" ] \
      || problem "$bindir/$program has run path '$runpath'; it cannot find the installed libraries"
    if command -v ldd >/dev/null 2>&1; then
      while read -r name _ resolved _; do
        case $(realpath -m -- "$resolved") in
          "$(realpath "$prefix/$libdir")/"*) ;;
          *) problem "$bindir/$program loads $name from '$resolved', not from the prefix" ;;
        esac
      done < <(env -u LD_LIBRARY_PATH ldd "$path" | grep 'libtrevora' || true)
    fi
  fi
done

# --- package files ---

step "CMake package and pkg-config file"
for file in trevoraConfig.cmake trevoraConfigVersion.cmake trevoraTargets.cmake; do
  [ -f "$prefix/$libdir/cmake/trevora/$file" ] || problem "$libdir/cmake/trevora/$file is not installed"
done
pc=$prefix/$libdir/pkgconfig/trevora.pc
if [ -f "$pc" ]; then
  grep -q "^Version: $version\$" "$pc" || problem "trevora.pc does not say Version: $version"
else
  problem "$libdir/pkgconfig/trevora.pc is not installed"
fi

# --- headers ---

step "headers: every header of the module's folders classified, exactly the public ones installed"
mapfile -t public < <(sed -n 's/^public //p' "$manifest")
mapfile -t internal < <(sed -n 's/^internal //p' "$manifest")
mapfile -t folders < <(sed -n 's/^folder //p' "$manifest")
[ ${#public[@]} -gt 0 ] || fail "the manifest lists no public header"
declare -A class=()
for header in "${public[@]}"; do class[$header]=public; done
for header in "${internal[@]}"; do
  [ "${class[$header]:-}" != public ] || problem "$header is listed both as public and as module-internal"
  class[$header]=internal
done
for folder in "${folders[@]}"; do
  while IFS= read -r header; do
    [ -n "${class[$header]:-}" ] \
      || problem "$header is neither a public nor a module-internal header: add it to one of the lists in cmake/TrevoraInstall.cmake"
  done < <(cd "$source_dir" && find "$folder" -maxdepth 1 -name '*.h' | sort)
done
for header in "${!class[@]}"; do
  [ -f "$source_dir/$header" ] || problem "cmake/TrevoraInstall.cmake lists $header, which does not exist"
done
for header in "${public[@]}"; do
  [ -f "$header_root/$header" ] || problem "public header $header is not installed at $includedir/trevora/$header"
done
for header in "${internal[@]}"; do
  [ ! -e "$header_root/$header" ] || problem "module-internal header $header was installed"
done
[ -f "$header_root/trevora.h" ] || problem "the umbrella header $includedir/trevora/trevora.h is not installed"
mapfile -t installed < <(cd "$header_root" && find . -type f | sed 's|^\./||' | sort)
for header in "${installed[@]}"; do
  [ "$header" = trevora.h ] && continue
  [ "${class[$header]:-}" = public ] || problem "$includedir/trevora/$header was installed but is not a public header"
done

step "headers: no installed header includes one that was not installed"
for header in "${installed[@]}"; do
  folder=$(dirname "$header_root/$header")
  while IFS= read -r included; do
    [ -f "$folder/$included" ] || [ -f "$header_root/$included" ] \
      || problem "$header includes \"$included\", which is not installed"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$header_root/$header")
  while IFS= read -r included; do
    case $included in
      trevora/*) [ -f "$include_root/$included" ] || problem "$header includes <$included>, which is not installed" ;;
      *.h | *.hpp | */*)
        # A host gets nothing but the C++ library with the package: no OS or third-party headers.
        problem "$header includes <$included>, which a host of the package does not have" ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$header_root/$header")
done

# Compiled as a host would, with the project's own warnings as errors and -I (not -isystem), so
# that a header that needs another one first, or that warns, shows here.
warnings=(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Wformat=2 -Werror)
compile_alone() {
  local line=$1 log=$2
  printf '%s\n' "$line" | timeout --kill-after=10 120 "$cxx" -std=c++20 "${warnings[@]}" "${cxx_flag_words[@]}" \
    -I"$include_root" -I"$header_root" -fsyntax-only -x c++ - >"$log" 2>&1
}

step "headers: each installed header compiles on its own"
mkdir -p "$work/compile"
lines=()
for header in "${installed[@]}"; do
  if [ "$header" = trevora.h ]; then
    lines+=('#include <trevora/trevora.h>')
  else
    lines+=("#include \"$header\"")
  fi
done
for i in "${!lines[@]}"; do
  # A few at a time: the suite runs in parallel already.
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do
    wait -n || true
  done
  { compile_alone "${lines[$i]}" "$work/compile/$i.log" && echo 0 || echo 1; } >"$work/compile/$i.status" &
done
wait
for i in "${!lines[@]}"; do
  if [ "$(cat "$work/compile/$i.status")" != 0 ]; then
    problem "a translation unit of just '${lines[$i]}' does not compile:"
    sed 's/^/    /' "$work/compile/$i.log" >&2
  fi
done
# Twice in one translation unit, and by both of the names a host may use.
compile_alone $'#include <trevora/trevora.h>\n#include <trevora/trevora.h>\n#include "trevora.h"' "$work/compile/twice.log" \
  || { problem "the umbrella header does not survive being included twice:"; sed 's/^/    /' "$work/compile/twice.log" >&2; }

step "headers: the umbrella header brings in every installed header"
if printf '#include <trevora/trevora.h>\n' | "$cxx" -std=c++20 "${cxx_flag_words[@]}" -I"$include_root" -I"$header_root" \
  -MM -MF "$work/umbrella.d" -x c++ - -o /dev/null 2>"$work/umbrella.log"; then
  deps=$(tr -s ' \\\n' '\n' <"$work/umbrella.d" | sed -n "s|^$header_root/||p" | sort -u)
  for header in "${installed[@]}"; do
    [ "$header" = trevora.h ] && continue
    grep -qxF "$header" <<<"$deps" || problem "<trevora/trevora.h> does not bring in $header"
  done
else
  problem "the umbrella header's dependencies could not be listed:"
  sed 's/^/    /' "$work/umbrella.log" >&2
fi

if [ "$problems" -gt 0 ]; then
  fail "$problems problem(s) with the installed tree under $prefix"
fi
echo "PASS: installed tree: ${#installed[@]} headers, 7 libraries, ${#programs[@]} program(s)"
