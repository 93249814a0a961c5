// Shell completion for trevora, written from the program's own command tree (CLI11's App): the
// commands, their options and which values they take, so that the scripts cannot fall behind the
// program. Method names and serial ports are looked up by the script when the user presses Tab.
// Main thread only (it reads the App tree that main() built).
#pragma once

#include <string>

namespace CLI {
class App;
}

class CCommandTable;

// The bash script (for share/bash-completion/completions/trevora) and the zsh one (_trevora, for
// share/zsh/vendor-completions), for the program whose root command is app.
std::string WriteBashCompletion(const CLI::App& app);
std::string WriteZshCompletion(const CLI::App& app);

// The hidden `trevora completion bash|zsh`, which prints one of them. Added last, so that it sees
// every other command; it leaves itself out of the scripts.
void AddCompletionCommand(CLI::App& app, CCommandTable& table);
