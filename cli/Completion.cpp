/*
 * Turns the program's CLI11 command tree into a bash or zsh completion script and prints it to
 * stdout. The tree is first flattened into a list of plain models, parents before children and the
 * program itself at index 0, and both writers read that list instead of CLI11. Each writer
 * generates shell functions from the models and appends a fixed block of helper functions that
 * call them, so the function names and kind words generated here must match those the helpers use.
 * The command that prints the script is registered as hidden, which keeps it out of the tree.
 */
#include "cli/Completion.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/CliContext.h"
#include "cli/ExitCodes.h"

namespace {

const char* const kCompletionCommand = "completion";

// What an option or an argument takes, as the scripts complete it: the names the type name of
// the option gives (METHOD, DEVICE, FILE, ...) decide it, so that a new option is completed the
// way its help describes it.
// Choice: one of the words the option's check allows ("WHEN:{auto,always,never}").
enum class EValueKind { None, Text, Method, Port, File, Dir, Choice };

// Names are compared whole, so a type name such as "FILES" falls through to Text. The choice test
// runs after the fixed names and needs both the ":{" and the closing brace; finding ":{" also
// proves the string is not empty before back() is called.
EValueKind KindOfTypeName(const std::string& strTypeName) {
  if (strTypeName == "METHOD") {
    return EValueKind::Method;
  }
  if (strTypeName == "DEVICE") {
    return EValueKind::Port;
  }
  if (strTypeName == "FILE" || strTypeName == "SEQUENCE") {
    return EValueKind::File;
  }
  if (strTypeName == "DIR") {
    return EValueKind::Dir;
  }
  if (strTypeName.find(":{") != std::string::npos && strTypeName.back() == '}') {
    return EValueKind::Choice;
  }
  return EValueKind::Text;
}

// The bash helpers switch on these words, so a change here needs the same change in
// _trevora_complete_value. "text" has no branch of its own there and offers nothing, but being
// non-empty it still tells the script that the option uses up the next word.
const char* KindWord(EValueKind eKind) {
  switch (eKind) {
    case EValueKind::Method:
      return "method";
    case EValueKind::Port:
      return "port";
    case EValueKind::File:
      return "file";
    case EValueKind::Dir:
      return "dir";
    case EValueKind::Text:
      return "text";
    case EValueKind::Choice:
      return "choice";
    case EValueKind::None:
      break;
  }
  return "";
}

// The words of a type name that lists them ("WHEN:{auto,always,never}"), and the name before them.
std::vector<std::string> ChoicesOfTypeName(std::string& strTypeName) {
  // Worked on "WHEN:{auto,always,never}": the ":{" is at 4 and the size is 24, so the list is the
  // 17 characters from index 6, giving three words, and the caller's string is cut to "WHEN". A
  // name without a list is left as it was and gives no words.
  std::vector<std::string> choices;
  const std::size_t nOpen = strTypeName.find(":{");
  if (nOpen == std::string::npos || strTypeName.back() != '}') {
    return choices;
  }
  const std::string strList = strTypeName.substr(nOpen + 2, strTypeName.size() - nOpen - 3);
  std::size_t nStart = 0;
  // The loop has no condition because the last word has no comma after it: it is stored first,
  // then the missing comma ends the loop. An empty list therefore gives one empty word.
  for (std::size_t nComma = strList.find(','); ; nComma = strList.find(',', nStart)) {
    choices.push_back(strList.substr(nStart, nComma == std::string::npos ? std::string::npos : nComma - nStart));
    if (nComma == std::string::npos) {
      break;
    }
    nStart = nComma + 1;
  }
  // Cutting the caller's string removes the mark by which KindOfTypeName recognises a choice, so
  // the kind has to be worked out before this function is called.
  strTypeName.resize(nOpen);
  return choices;
}

// One option under all its spellings. The kind decides how the other fields are read: choices is
// filled for Choice, and None means that the option takes no value.
struct COptionModel {
  std::vector<std::string> names;  // "-q", "--quiet"
  std::string strDescription;
  std::string strTypeName;
  EValueKind eKind = EValueKind::None;  // None: a flag
  std::vector<std::string> choices;      // Choice: the words
  bool bAttached = false;  // the value is optional: only --option=VALUE gives one (--color=never)
};

// An argument known by its place in the command's list, counted from 0 here and in bash but from 1
// in zsh. The writers honour bRepeats on the last one of a command.
struct CPositionalModel {
  std::string strTypeName;
  std::string strDescription;
  EValueKind eKind = EValueKind::Text;
  bool bRepeats = false;
};

// One command, with its full path from the program down; the path joined with "/" is its key in
// the bash script, and joined with "_" it is part of its zsh function's name.
struct CCommandModel {
  std::vector<std::string> path;  // empty for the program itself, {"method", "new"}
  std::string strDescription;
  std::vector<COptionModel> options;
  std::vector<CPositionalModel> positionals;
  // Indexes stay valid while the list grows during the walk, where pointers or references to its
  // elements could be left dangling.
  std::vector<std::size_t> children;  // indexes into the model's commands
};

// A description on one line: a completion menu shows one line an item.
std::string OneLine(std::string strText) {
  std::replace(strText.begin(), strText.end(), '\n', ' ');
  return strText;
}

// The command tree as the scripts need it, in the order the program lists it; hidden commands
// (the completion command itself) are left out.
class CCommandModelTree {
 public:
  // The whole tree is copied here, and the program's own entry is appended before any child's,
  // which is what lets Root() and NamedByRoot() take the first element.
  explicit CCommandModelTree(const CLI::App& app) { Add(app, {}); }

  const std::vector<CCommandModel>& Commands() const { return m_commands; }
  const CCommandModel& Root() const { return m_commands.front(); }

 private:
  // Appends the command, then its options and arguments, then its children by recursion, and
  // returns the command's index for its parent to store. The program's options are complete before
  // the first child is visited, as NamedByRoot needs.
  std::size_t Add(const CLI::App& app, const std::vector<std::string>& path) {
    // The entry is reached through its index throughout, since the recursive calls below append to
    // the same vector and may move its elements.
    const std::size_t nIndex = m_commands.size();
    m_commands.emplace_back();
    m_commands[nIndex].path = path;
    m_commands[nIndex].strDescription = OneLine(app.get_description());
    for (const CLI::Option* pOption : app.get_options()) {
      // In CLI11 an empty group name hides an option from the help, and it is left out of
      // completion in the same way.
      if (pOption->get_group().empty()) {
        continue;
      }
      // An option with at least one dashed name is handled further down as an option; what remains
      // here is known by its position alone.
      if (!pOption->nonpositional()) {
        CPositionalModel positional;
        positional.strTypeName = pOption->get_type_name();
        positional.strDescription = OneLine(pOption->get_description());
        positional.eKind = KindOfTypeName(positional.strTypeName);
        positional.bRepeats = pOption->get_expected_max() > 1;
        m_commands[nIndex].positionals.push_back(positional);
        continue;
      }
      COptionModel option;
      for (const std::string& strName : pOption->get_snames()) {
        option.names.push_back("-" + strName);
      }
      for (const std::string& strName : pOption->get_lnames()) {
        option.names.push_back("--" + strName);
      }
      // One name in common with the program's options is enough to drop the option, so "-h,--help"
      // is listed once for the program and not again under each command.
      if (!path.empty() && NamedByRoot(option.names)) {
        continue;
      }
      option.strDescription = OneLine(pOption->get_description());
      option.strTypeName = pOption->get_type_name();
      // A value count of 0 marks a flag whatever its type name says. The type name still holds its
      // list of words at this point; ChoicesOfTypeName cuts it off below.
      option.eKind = pOption->get_expected_max() == 0 ? EValueKind::None : KindOfTypeName(option.strTypeName);
      // A flag that takes one of its words after "=" (--color=never).
      const bool bFlagWithWords =
          pOption->get_expected_max() == 0 && KindOfTypeName(option.strTypeName) == EValueKind::Choice;
      if (bFlagWithWords) {
        option.eKind = EValueKind::Choice;
      }
      option.choices = ChoicesOfTypeName(option.strTypeName);
      // An option whose value may be left out cannot claim the next word, which may be a command
      // or an argument. The scripts therefore offer its values after "=" and nowhere else.
      option.bAttached = bFlagWithWords || (option.eKind != EValueKind::None && pOption->get_expected_min() == 0);
      m_commands[nIndex].options.push_back(option);
    }
    // The filter drops subcommands with an empty group together with everything beneath them,
    // since they are never descended into.
    for (const CLI::App* pChild : app.get_subcommands([](const CLI::App* p) { return !p->get_group().empty(); })) {
      std::vector<std::string> childPath = path;
      childPath.push_back(pChild->get_name());
      // The index is kept in a local because the call may reallocate m_commands; the parent's
      // entry is looked up again afterwards.
      const std::size_t nChild = Add(*pChild, childPath);
      m_commands[nIndex].children.push_back(nChild);
    }
    return nIndex;
  }

  // Every command has its own -h,--help; the program's own options are offered everywhere already.
  bool NamedByRoot(const std::vector<std::string>& names) const {
    for (const COptionModel& option : m_commands.front().options) {
      for (const std::string& strName : option.names) {
        if (std::find(names.begin(), names.end(), strName) != names.end()) {
          return true;
        }
      }
    }
    return false;
  }

  std::vector<CCommandModel> m_commands;
};

// The separator goes in once there is text before it, so an empty path joins to "" and {"method",
// "new"} with "/" to "method/new".
std::string Join(const std::vector<std::string>& words, const std::string& strSeparator) {
  std::string strOut;
  for (const std::string& strWord : words) {
    strOut += (strOut.empty() ? "" : strSeparator) + strWord;
  }
  return strOut;
}

// Takes the last part of each child's path, the word a user types next: "new" for the child at
// {"method", "new"}.
std::string ChildNames(const CCommandModelTree& tree, const CCommandModel& command) {
  std::vector<std::string> names;
  for (const std::size_t nChild : command.children) {
    names.push_back(tree.Commands()[nChild].path.back());
  }
  return Join(names, " ");
}

// Short and long spellings go into one flat list, so each of them is offered as a separate word.
std::string OptionNames(const CCommandModel& command) {
  std::vector<std::string> names;
  for (const COptionModel& option : command.options) {
    names.insert(names.end(), option.names.begin(), option.names.end());
  }
  return Join(names, " ");
}

// --- bash ---

const char* const kBashHelpers = R"BASH(
# What the kind of a value ($1) offers for the word under the cursor: the names of the methods
# in the methods folder (the one --methods names, $2, else the one trevora itself uses) or a
# method file by its path, the serial ports, a file or a folder.
_trevora_complete_value() {
  local kind=$1 folder=$2 item
  local -a found=()
  case $kind in
    method)
      if [[ $cur == */* ]]; then
        _trevora_complete_files tx500
        return
      fi
      [[ -n $folder ]] || folder=${TREVORA_METHODS:-${XDG_DATA_HOME:-$HOME/.local/share}/trevora/methods}
      folder=${folder/#\~/$HOME}
      for item in "$folder"/*.tx500; do
        [[ -f $item ]] || continue
        item=${item##*/}
        found+=("${item%.tx500}")
      done
      ;;
    port)
      for item in /dev/serial/by-id/* /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
        [[ -e $item ]] && found+=("$item")
      done
      ;;
    choice:*) IFS=, read -r -a found <<<"${kind#choice:}" ;;
    file) _trevora_complete_files; return ;;
    dir) _trevora_complete_files -d; return ;;
    *) return ;;
  esac
  local IFS=$'\n' count=${#COMPREPLY[@]}
  for item in $(compgen -W "${found[*]}" -- "$cur"); do
    COMPREPLY+=("$(printf '%q' "$item")")
  done
  # A device that is not a serial port by its name (a pseudo-terminal of trevora-sim) is a path.
  if [[ $kind == port && $cur == /* ]] && ((${#COMPREPLY[@]} == count)); then
    _trevora_complete_files
  fi
}

_trevora_complete_files() {
  if declare -F _filedir >/dev/null 2>&1; then
    _filedir "$@"
  else
    local IFS=$'\n'
    if [[ $1 == -d ]]; then
      COMPREPLY+=($(compgen -d -- "$cur"))
    else
      COMPREPLY+=($(compgen -f -- "$cur"))
    fi
    compopt -o filenames 2>/dev/null
  fi
}

_trevora() {
  local cur prev words cword split
  if declare -F _init_completion >/dev/null 2>&1; then
    _init_completion -s || return
  else
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${words[cword]}
    prev=${words[cword - 1]}
  fi
  COMPREPLY=()
  # The command the words so far name, how many arguments it has been given, the methods folder.
  local path="" methods="" count=0 i word kind
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    case $word in
      --methods=*) methods=${word#*=} ;;
      --methods) methods=${words[i + 1]} ;;
    esac
    if [[ $word == -* ]]; then
      kind=$(_trevora_value "$path" "$word")
      if [[ $word != *=* && -n $kind && $kind != =* ]]; then
        ((i++))
      fi
    elif [[ " $(_trevora_subcommands "$path") " == *" $word "* ]]; then
      path=${path:+$path/}$word
      count=0
    else
      ((count++))
    fi
  done
  if [[ $prev == -* ]]; then
    kind=$(_trevora_value "$path" "$prev")
    if [[ $kind == =* ]]; then
      # An optional value is the option's only in --option=VALUE.
      [[ ${split-} == true ]] || kind=""
      kind=${kind#=}
    fi
    if [[ -n $kind ]]; then
      _trevora_complete_value "$kind" "$methods"
      return
    fi
  fi
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_trevora_options "$path")" -- "$cur"))
    return
  fi
  COMPREPLY=($(compgen -W "$(_trevora_subcommands "$path")" -- "$cur"))
  _trevora_complete_value "$(_trevora_positional "$path" "$count")" "$methods"
}

complete -F _trevora trevora
)BASH";

// Builds the word that _trevora_value echoes. An option with an optional value from a list gives
// "=choice:auto,always,never": the script takes off the "=" after checking that the value was
// attached, then splits what follows "choice:" at the commas.
std::string BashValueWord(const COptionModel& option) {
  std::string strWord = option.bAttached ? "=" : "";
  strWord += KindWord(option.eKind);
  if (option.eKind == EValueKind::Choice) {
    strWord += ":" + Join(option.choices, ",");
  }
  return strWord;
}

// Writes the body of a two-argument lookup function and its closing brace; the caller has written
// the opening line. Patterns are copied as given, so the caller quotes the parts to be matched
// literally and leaves a wildcard "*" bare. The shell takes the first pattern that matches, so the
// order of the cases counts.
std::string BashCase(const std::vector<std::pair<std::string, std::string>>& cases) {
  std::string strOut = "  case $1:$2 in\n";
  for (const auto& [strPattern, strWord] : cases) {
    strOut += "    " + strPattern + ") echo " + strWord + " ;;\n";
  }
  return strOut + "  esac\n}\n";
}

}  // namespace

// Writes four lookup functions, for subcommands, options, option values and arguments, each keyed
// by the command's path. The fixed helpers walk the words typed so far, build the same path and
// ask these functions what to offer.
std::string WriteBashCompletion(const CLI::App& app) {
  const CCommandModelTree tree(app);
  const CCommandModel& root = tree.Root();
  std::string strScript =
      "# bash completion for trevora: written by `trevora completion bash` from the program's own commands\n"
      "# and options; method names come from the methods folder, ports from /dev.\n\n";

  strScript += "# The commands under the command $1 (its path: \"\", \"method\", \"method/new\").\n";
  strScript += "_trevora_subcommands() {\n  case $1 in\n";
  for (const CCommandModel& command : tree.Commands()) {
    if (!command.children.empty()) {
      // The quotes are needed for the program itself, whose path is empty: its pattern comes out
      // as "", which matches the empty path that the helper starts with.
      strScript += "    \"" + Join(command.path, "/") + "\") echo " + ChildNames(tree, command) + " ;;\n";
    }
  }
  strScript += "  esac\n}\n\n";

  strScript += "# The options of the command $1; the program's own are valid after every command.\n";
  strScript += "_trevora_options() {\n  case $1 in\n";
  for (const CCommandModel& command : tree.Commands()) {
    // The program's own options are skipped here because they are echoed after the esac, whichever
    // case matched.
    if (!command.path.empty() && !command.options.empty()) {
      strScript += "    \"" + Join(command.path, "/") + "\") echo " + OptionNames(command) + " ;;\n";
    }
  }
  strScript += "  esac\n  echo " + OptionNames(root) + "\n}\n\n";

  // A command's own option goes before the program's option of the same name.
  std::vector<std::pair<std::string, std::string>> valueCases;
  for (const CCommandModel& command : tree.Commands()) {
    if (command.path.empty()) {
      continue;
    }
    for (const COptionModel& option : command.options) {
      for (const std::string& strName : option.names) {
        if (option.eKind != EValueKind::None) {
          // The whole pattern is quoted, so it matches one path and one option name exactly. Flags
          // get no case, and the empty answer tells the helper that the next word is not theirs.
          valueCases.emplace_back("\"" + Join(command.path, "/") + ":" + strName + "\"", BashValueWord(option));
        }
      }
    }
  }
  for (const COptionModel& option : root.options) {
    for (const std::string& strName : option.names) {
      if (option.eKind != EValueKind::None) {
        // The bare "*" matches any path, the empty one included, so these cases must follow those
        // of the single commands or they would hide them.
        valueCases.emplace_back("*:" + strName, BashValueWord(option));
      }
    }
  }
  strScript +=
      "# What the option $2 of the command $1 takes (method, port, file, dir, text, choice:A,B); nothing for a\n"
      "# flag; a leading = when the value is optional and comes only as --option=VALUE.\n";
  strScript += "_trevora_value() {\n" + BashCase(valueCases) + "\n";

  std::vector<std::pair<std::string, std::string>> positionalCases;
  for (const CCommandModel& command : tree.Commands()) {
    const std::string strPath = Join(command.path, "/");
    for (std::size_t i = 0; i < command.positionals.size(); ++i) {
      const CPositionalModel& positional = command.positionals[i];
      positionalCases.emplace_back("\"" + strPath + ":" + std::to_string(i) + "\"", KindWord(positional.eKind));
      // A repeating last argument gets a wildcard after its numbered case. If it is the second
      // argument of inject, "inject:1" answers for the first value, and "inject":* for counts of 2
      // and above.
      if (positional.bRepeats && i + 1 == command.positionals.size()) {
        positionalCases.emplace_back("\"" + strPath + "\":*", KindWord(positional.eKind));
      }
    }
  }
  strScript += "# What the argument $2 (from 0) of the command $1 is.\n";
  strScript += "_trevora_positional() {\n" + BashCase(positionalCases);
  return strScript + kBashHelpers;
}

// --- zsh ---

namespace {

// A text inside a single-quoted zsh word, and inside an _arguments description ([...]).
std::string ZshDescription(const std::string& strText) {
  std::string strOut;
  for (const char c : strText) {
    if (c == '\'') {
      // A single-quoted shell word cannot contain a quote, so the word is closed, an escaped quote
      // is added and the word is opened again: "it's" becomes it'\''s.
      strOut += "'\\''";
    } else if (c == '[' || c == ']' || c == '\\' || c == ':') {
      // Brackets enclose a description and colons separate the fields of a spec, so both are
      // escaped, as is the backslash that does the escaping. The name:description pairs given to
      // _describe also depend on the colon's escape.
      strOut += std::string("\\") + c;
    } else {
      strOut += c;
    }
  }
  return strOut;
}

// Gives the last field of an _arguments spec, for example "(auto always never)" for a choice. The
// function names returned are defined in kZshHelpers or belong to zsh.
std::string ZshAction(EValueKind eKind, const std::vector<std::string>& choices = {}) {
  switch (eKind) {
    case EValueKind::Choice:
      return "(" + Join(choices, " ") + ")";
    case EValueKind::Method:
      return "_trevora_methods";
    case EValueKind::Port:
      return "_trevora_ports";
    case EValueKind::File:
      return "_files";
    case EValueKind::Dir:
      return "_files -/";
    case EValueKind::Text:
    case EValueKind::None:
      break;
  }
  // To _arguments a single space as the action means that a value is required but none can be
  // suggested; it shows the message and offers no matches.
  return " ";
}

// The program's function is _trevora_command, the name by which _trevora calls it; {"method",
// "new"} gives _trevora_command_method_new.
std::string ZshFunctionName(const CCommandModel& command) {
  return command.path.empty() ? std::string("_trevora_command") : "_trevora_command_" + Join(command.path, "_");
}

// Writes one quoted spec a line for each spelling of each option. For a choice with an optional
// value this gives '--color=-[description]:WHEN:(auto always never)', and for a flag the part
// after the bracket is missing.
std::string ZshOptionSpecs(const CCommandModel& command) {
  std::string strOut;
  for (const COptionModel& option : command.options) {
    const std::string strValue = option.eKind == EValueKind::None
                                     ? std::string()
                                     : ":" + ZshDescription(option.strTypeName) + ":" +
                                           ZshAction(option.eKind, option.choices);
    for (const std::string& strName : option.names) {
      // The list in front names the spellings that exclude one another, so that once -q is typed,
      // --quiet is no longer offered. A single spelling needs no list.
      const std::string strExclusive = option.names.size() > 1 ? "(" + Join(option.names, " ") + ")" : std::string();
      // A short name is a dash and one letter, 2 characters. It gets no "=" suffix, so its value
      // is completed as the next word.
      const bool bLong = strName.size() > 2;
      // "--color=-": the value only in the same word, after the "=".
      const std::string strEquals = bLong && !strValue.empty() ? (option.bAttached ? "=-" : "=") : "";
      strOut += "    '" + strExclusive + strName + strEquals + "[" +
                ZshDescription(option.strDescription) + "]" + strValue + "'\n";
    }
  }
  return strOut;
}

// The full command line is saved in _trevora_words before any spec narrows words to a subcommand's
// part, so that _trevora_methods can still find a --methods given before the command. The last
// lines cover both ways of loading: as an autoloaded function the file must do the first
// completion itself, and when sourced it registers _trevora instead.
const char* const kZshHelpers = R"ZSH(
# Method names from the methods folder: the one --methods names on the line, else the one
# trevora itself uses; a word with a / is a method file's path.
_trevora_methods() {
  if [[ $PREFIX == */* ]]; then
    _files -g '*.tx500(-.)'
    return
  fi
  local folder=${TREVORA_METHODS:-${XDG_DATA_HOME:-$HOME/.local/share}/trevora/methods}
  local i
  for ((i = 1; i < ${#_trevora_words}; i++)); do
    case ${_trevora_words[i]} in
      --methods=*) folder=${_trevora_words[i]#*=} ;;
      --methods) folder=${_trevora_words[i + 1]} ;;
    esac
  done
  folder=${~folder}
  local -a names
  names=("$folder"/*.tx500(N-.:t:r))
  compadd -a names
}

_trevora_ports() {
  local -a ports
  ports=(/dev/serial/by-id/*(N) /dev/ttyS*(N) /dev/ttyUSB*(N) /dev/ttyACM*(N))
  compadd -a ports
  [[ $PREFIX == /* ]] && _files
}

_trevora() {
  typeset -ga _trevora_words
  _trevora_words=("${words[@]}")
  _trevora_command "$@"
}

if [[ $zsh_eval_context[-1] == loadautofunc ]]; then
  _trevora "$@"
else
  compdef _trevora trevora
fi
)ZSH";

}  // namespace

// Writes one function for each command. A command with children passes the rest of the line on to
// the child's function, so completion goes down the tree one level a call.
std::string WriteZshCompletion(const CLI::App& app) {
  const CCommandModelTree tree(app);
  // These specs are repeated in every function because each one calls _arguments afresh, and the
  // program's options are offered after any command.
  const std::string strGlobals = ZshOptionSpecs(tree.Root());
  std::string strScript =
      "#compdef trevora\n"
      "# zsh completion for trevora: written by `trevora completion zsh` from the program's own commands\n"
      "# and options; method names come from the methods folder, ports from /dev.\n\n";
  for (const CCommandModel& command : tree.Commands()) {
    strScript += ZshFunctionName(command) + "() {\n";
    // The variables are local because _arguments sets them and a nested command's function uses
    // the same names. ret starts at 1, no match, and becomes 0 when a step has added something.
    strScript += "  local curcontext=$curcontext state line ret=1\n  typeset -A opt_args\n";
    strScript += "  _arguments -C -s \\\n";
    std::string strSpecs = strGlobals;
    if (!command.path.empty()) {
      strSpecs += ZshOptionSpecs(command);
    }
    if (!command.children.empty()) {
      // The first argument sets the state to command, the later ones to argument. The double colon
      // narrows words to the remaining arguments, so that $words[1] is the chosen subcommand when
      // the child's function is called.
      strSpecs += "    '1:command:->command'\n    '*::argument:->argument'\n";
    }
    for (std::size_t i = 0; i < command.positionals.size(); ++i) {
      const CPositionalModel& positional = command.positionals[i];
      const bool bLast = i + 1 == command.positionals.size();
      // Arguments are numbered from 1 here, so index 0 becomes "1". A repeating last argument
      // takes "*" instead and covers all the positions left.
      strSpecs += "    '" + std::string(positional.bRepeats && bLast ? "*" : std::to_string(i + 1)) + ":" +
                  ZshDescription(positional.strTypeName) + ":" + ZshAction(positional.eKind) + "'\n";
    }
    // Each line continues the command.
    std::size_t nAt = 0;
    while ((nAt = strSpecs.find('\n', nAt)) != std::string::npos) {
      // One character becomes three: a space, a backslash and the newline. Moving on by 3 passes
      // the newline just written, which the search would otherwise find again without end.
      strSpecs.replace(nAt, 1, " \\\n");
      nAt += 3;
    }
    strScript += strSpecs + "    && ret=0\n";
    if (!command.children.empty()) {
      strScript += "  case $state in\n    command)\n      local -a commands\n      commands=(\n";
      for (const std::size_t nChild : command.children) {
        const CCommandModel& child = tree.Commands()[nChild];
        strScript += "        '" + ZshDescription(child.path.back()) + ":" + ZshDescription(child.strDescription) + "'\n";
      }
      strScript += "      )\n      _describe -t commands 'trevora command' commands && ret=0\n      ;;\n";
      strScript += "    argument)\n      curcontext=${curcontext%:*:*}:trevora-$words[1]:\n      case $words[1] in\n";
      for (const std::size_t nChild : command.children) {
        const CCommandModel& child = tree.Commands()[nChild];
        // The name called must be the one the child's own function was written under, so both come
        // from ZshFunctionName.
        strScript += "        " + child.path.back() + ") " + ZshFunctionName(child) + " && ret=0 ;;\n";
      }
      strScript += "      esac\n      ;;\n  esac\n";
    }
    strScript += "  return ret\n}\n\n";
  }
  // The helpers have to come last: when the file is autoloaded their closing lines call _trevora
  // at once, and the command functions must be defined by then.
  return strScript + kZshHelpers;
}

void AddCompletionCommand(CLI::App& app, CCommandTable& table) {
  // CLI11 keeps a reference to the string and fills it during parsing, after this function has
  // returned. The action's copy of the shared pointer keeps the string alive until then.
  auto pShell = std::make_shared<std::string>();
  CLI::App* pCompletion =
      app.add_subcommand(kCompletionCommand, "Print the bash or zsh completion script for trevora.");
  pCompletion->group("");
  pCompletion->add_option("shell", *pShell, "bash or zsh")->required()->check(CLI::IsMember({"bash", "zsh"}));
  // The app is captured by reference and read when the action runs, so commands added after this
  // one are in the script too; the app must outlive the table's actions.
  table.Add(pCompletion, [&app, pShell] {
    // The check above admits two words, so anything but "zsh" is "bash" here.
    const std::string strScript = *pShell == "zsh" ? WriteZshCompletion(app) : WriteBashCompletion(app);
    std::fputs(strScript.c_str(), stdout);
    return static_cast<int>(kExitOk);
  });
}
