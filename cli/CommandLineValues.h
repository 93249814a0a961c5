// The values of a command line as the project's programs (trevora, trevora-sim, trevora-sila)
// read them with CLI11, the way a person writes them: "--NAME=" is an empty value, and numbers
// are decimal whatever their leading zeros. Plain functions; main's thread.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

// A check for an option whose empty value would mean the same as no option (the default file,
// folder or none), as an unset shell variable gives it: "empty: give WHAT".
CLI::Validator NotEmpty(const std::string& strWhat);

// The arguments after the program's name, in the reverse order that CLI::App::parse takes them,
// with each "--NAME=" (nothing after the "=") of an option that takes a value made "--NAME" and
// an empty word: CLI11 would otherwise take the next word of the command line ("--sim", the
// command) for the option's value. Nothing after a "--" is changed.
std::vector<std::string> ArgumentsToParse(CLI::App& app, int argc, const char* const* argv);

// A transform for an integer option: a decimal whole number from nLowest to nHighest, with an
// optional sign, made plain decimal for CLI11 to convert (which would read "010" as 8 and "0x10"
// as 16). Otherwise the message "VALUE is not a whole number: WHAT" or "VALUE is out of range:
// WHAT", the value as show gives it (as it is without).
CLI::Validator DecimalNumber(long long nLowest, long long nHighest, const std::string& strWhat,
                             std::function<std::string(const std::string&)> show = {});
