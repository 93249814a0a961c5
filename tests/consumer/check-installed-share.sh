#!/usr/bin/env bash
# What `cmake --install` puts under share/, tried as a person on a Debian machine would: the
# manual pages found by name and rendered by man without a warning (and trevora(1) naming every
# command and option the program's --help gives), the bash completion loaded by bash-completion's
# own loader from the prefix and run through its functions (commands, options, method names from
# the methods folder, ports, files), the zsh completion found by compinit, and share/doc/trevora
# with the user guide, the file formats and example methods that the installed program loads;
# trevora-sila(1) and the guides of the SiLA server and the Python package when they are built.
#   check-installed-share.sh --build-dir DIR --source-dir DIR --cmake CMAKE --cxx CXX
#     [--bindir bin] --version X.Y.Z
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/consumer/install-prefix.sh
. "$here/install-prefix.sh" "$@"

command -v man >/dev/null 2>&1 || skip "man is not installed (man-db)"
bash_completion=/usr/share/bash-completion/bash_completion
[ -f "$bash_completion" ] || skip "bash-completion is not installed"

share=$prefix/share
trevora=$prefix/$bindir/trevora
[ -x "$trevora" ] || fail "the install put no trevora in $bindir/"
export PATH=$prefix/$bindir:$PATH
problems=0
problem() {
  echo "FAIL: $*" >&2
  problems=$((problems + 1))
}

# --- manual pages ---

# The SiLA server and the Python package are built when their libraries are there; what each
# installs is checked when it is installed.
sila=$prefix/$bindir/trevora-sila
python_package=$(find "$prefix" -path '*-packages/trevora/__init__.py' -print -quit)
pages="1:trevora 1:trevora-sim 5:trevora-method 5:trevora-registry"
if [ -x "$sila" ]; then
  pages="$pages 1:trevora-sila"
fi

step "manual pages: found by name under share/man, rendered by man without a warning"
for entry in $pages; do
  section=${entry%%:*} page=${entry#*:}
  file=$share/man/man$section/$page.$section
  found=$(MANPATH=$share/man man -w "$section" "$page" 2>/dev/null || true)
  [ "$found" = "$file" ] || { problem "man -w $section $page finds '$found', not $file"; continue; }
  if ! MANWIDTH=80 man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.warnings" </dev/null; then
    problem "man -l $file failed: $(cat "$work/$page.warnings")"
    continue
  fi
  # A table cell too narrow to justify is typography, not a fault of the page.
  if grep -v -e "cannot adjust line" -e "cannot break line" -e "can't break line" -e "can't adjust line" "$work/$page.warnings" >"$work/$page.faults"; then
    problem "man -l $file warns: $(head -5 "$work/$page.faults")"
  fi
  grep -q "^NAME" "$work/$page.txt" || problem "$page($section) has no NAME section"
  grep -q "^       $page - " "$work/$page.txt" || problem "$page($section) does not name itself under NAME"
  [ "$(wc -l <"$work/$page.txt")" -gt 30 ] || problem "$page($section) renders to fewer than 30 lines"
done

step "trevora(1) describes every command and option of trevora --help"
help=$("$trevora" --help)
commands=$(sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$help")
[ -n "$commands" ] || fail "trevora --help lists no commands"
while read -r command; do
  grep -q "^   trevora $command\$" "$work/trevora.txt" || problem "trevora(1) has no section for 'trevora $command'"
done <<<"$commands"
grep -q "^   trevora method new\$" "$work/trevora.txt" || problem "trevora(1) has no section for 'trevora method new'"
while read -r option; do
  grep -qe "$option" "$work/trevora.txt" || problem "trevora(1) does not describe $option"
done < <(grep -o -e '--[a-z][a-z-]*' <<<"$help" | sort -u)
grep -q "^COMMANDS" "$work/trevora.txt" || problem "trevora(1) has no COMMANDS section"
grep -q "^SEE ALSO" "$work/trevora.txt" || problem "trevora(1) has no SEE ALSO section"
grep -q "^Keys" "$work/trevora-method.txt" || problem "trevora-method(5) has lost the Keys section of the method file format"
if [ -x "$sila" ]; then
  step "trevora-sila(1) describes every option of trevora-sila --help"
  while read -r option; do
    grep -qe "$option" "$work/trevora-sila.txt" || problem "trevora-sila(1) does not describe $option"
  done < <("$sila" --help | grep -o -e '--[a-z][a-z-]*' | sort -u)
  grep -q "^SEE ALSO" "$work/trevora-sila.txt" || problem "trevora-sila(1) has no SEE ALSO section"
fi

# --- documentation and examples ---

step "share/doc/trevora: the user guide, the file formats, the examples"
doc=$share/doc/trevora
docs="user-guide.md method-file-format.md registry-file.md simulator.md solvent-monitor.md recovery.md README.md"
if [ -x "$sila" ]; then
  docs="$docs sila.md"
fi
if [ -n "$python_package" ]; then
  docs="$docs python.md"
fi
for file in $docs examples/sequences/plasma-batch.csv; do
  [ -s "$doc/$file" ] || problem "share/doc/trevora/$file is not installed"
done
# A page's link to another page or file leads to one that was installed beside it.
for page in "$doc"/*.md; do
  while read -r target; do
    [ -e "$doc/$target" ] || problem "share/doc/trevora/$(basename "$page") links to $target, which is not installed"
  done < <(grep -o '][(][^)]*[)]' "$page" | sed 's/^](//; s/)$//; s/#.*//' | grep -v -e ':' -e '^$' | sort -u || true)
done
methods=$doc/examples/methods
for method in "$source_dir"/examples/methods/*.tx500; do
  name=$(basename "$method" .tx500)
  cmp -s "$method" "$methods/$name.tx500" || { problem "example method $name is not installed as it is"; continue; }
  env -u LD_LIBRARY_PATH "$trevora" --methods "$methods" method check "$name" >"$work/check-$name.log" 2>&1 </dev/null \
    || problem "the installed trevora does not load the installed example $name: $(cat "$work/check-$name.log")"
done

# --- bash completion ---

# One completion as bash does it on Tab: the line is split into words as readline splits it
# (blanks, and "=" as a word of its own), bash-completion loads trevora's completion from the
# prefix by its own rules, and the function that `complete -p trevora` names is called.
complete_line() {
  local line=$1
  env XDG_DATA_DIRS="$share" BASH_COMPLETION_USER_DIR="$work/no-user-completions" \
    bash --norc --noprofile -c '
    . "$1"
    __load_completion trevora || { echo "bash-completion found no completion for trevora" >&2; exit 1; }
    spec=$(complete -p trevora) || exit 1
    function=${spec#*-F }
    function=${function%% *}
    COMP_LINE=$2
    COMP_POINT=${#COMP_LINE}
    COMP_WORDS=()
    word=""
    for ((i = 0; i < ${#COMP_LINE}; i++)); do
      c=${COMP_LINE:i:1}
      case $c in
        " ") [[ -n $word ]] && COMP_WORDS+=("$word"); word="" ;;
        "=") [[ -n $word ]] && COMP_WORDS+=("$word"); COMP_WORDS+=("="); word="" ;;
        *) word+=$c ;;
      esac
    done
    COMP_WORDS+=("$word")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function" trevora "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' complete-line "$bash_completion" "$line" | sed '/^$/d' | sort
}

step "bash completion: loaded by bash-completion from share/bash-completion/completions"
spec=$(env XDG_DATA_DIRS="$share" bash --norc --noprofile -c '. "$1"; __load_completion trevora && complete -p trevora' \
  load "$bash_completion" 2>&1) || problem "bash-completion does not load a completion for trevora: $spec"
case $spec in
  "complete -F "*" trevora") echo "$spec" ;;
  *) problem "complete -p trevora gives '$spec', not a completion function" ;;
esac

step "bash completion: commands, options, method names, ports and files"
mkdir -p "$work/spaced" "$work/files"
cp "$methods/plasma-screen.tx500" "$work/spaced/Plasma screen.tx500"
: >"$work/files/registry.toml"
ports=$(for port in /dev/serial/by-id/* /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
  if [ -e "$port" ]; then echo "$port"; fi
done | sort)
# line | the words offered, one a line (in any order)
cases=(
  "trevora inj|inject"
  "trevora method s|show"
  "trevora --sim st|start
stop"
  "trevora --methods $methods inject pl|plasma-screen"
  "trevora --methods $methods -q inject plasma-screen 62 6|"
  "trevora --methods=$methods rack c|calibration-standards"
  "trevora --methods $methods method check h|high-throughput-4x90"
  "trevora --methods $work/spaced start Pl|Plasma\\ screen"
  "trevora rack plasma-screen --s|--sim
--svg"
  "trevora method new plasma --rack|--rack-types"
  "trevora --registry $work/files/reg|$work/files/registry.toml"
  "trevora --port |$ports"
  "trevora config --port=|$ports"
  "trevora --color=a|always
auto"
  "trevora --color inj|inject"
  "trevora --color=never se|send"
  "trevora send --c|--color"
)
for entry in "${cases[@]}"; do
  line=${entry%%|*}
  expected=$(sed '/^$/d' <<<"${entry#*|}" | sort)
  got=$(complete_line "$line") || { problem "completing '$line' failed"; continue; }
  if [ "$got" != "$expected" ]; then
    problem "completing '$line<Tab>' offers [$(tr '\n' ' ' <<<"$got")], not [$(tr '\n' ' ' <<<"$expected")]"
  fi
done
# A methods folder of the environment, when the line names none.
got=$(TREVORA_METHODS=$methods complete_line "trevora inject high")
[ "$got" = "high-throughput-4x90" ] || problem "with TREVORA_METHODS, 'trevora inject high<Tab>' offers [$got]"

# --- zsh completion ---

step "zsh completion: share/zsh/vendor-completions/_trevora, found by compinit"
zsh_file=$share/zsh/vendor-completions/_trevora
if [ ! -f "$zsh_file" ]; then
  problem "share/zsh/vendor-completions/_trevora is not installed"
elif command -v zsh >/dev/null 2>&1; then
  zsh -n "$zsh_file" 2>"$work/zsh-syntax.log" || problem "_trevora is not valid zsh: $(cat "$work/zsh-syntax.log")"
  got=$(HOME=$work zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -D; print -r -- $_comps[trevora]' \
    zsh "$share/zsh/vendor-completions" 2>&1) || true
  [ "$got" = "_trevora" ] || problem "zsh's compinit does not take _trevora for trevora: '$got'"
else
  echo "(zsh is not installed: the zsh completion is not loaded)"
fi

if [ "$problems" -gt 0 ]; then
  fail "$problems problem(s) with share/ under $prefix"
fi
echo "PASS: manual pages, completions, documentation and examples under $prefix/share"
