// How trevora's help and usage errors look: every command's help also lists the program's own
// options (they are valid after the command too), the text is wrapped to the terminal's width
// (80 columns when standard output is no terminal), and a command line the parser refuses is
// reported as "trevora: ..." with long arguments shortened, then the one hint to --help.
// Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/TextFormat.h"  // ShortenArgument, kLongArgument

// The width text for the descriptor is wrapped to: the terminal's columns when it is one, else 80.
int HelpWidth(int nFd = 1);

// The text with every line longer than nWidth broken at blanks; a broken line goes on under the
// column where its description starts (an option's), else under its own indentation.
std::string WrapText(const std::string& strText, int nWidth);


class CHelpFormatter : public CLI::Formatter {
 public:
  explicit CHelpFormatter(int nWidth) : m_nWidth(nWidth) {}
  std::string make_help(const CLI::App* pApp, std::string strName, CLI::AppFormatMode eMode) const override;
  // A flag's value after "=" shows as --color[=WHEN], without the flag's default ({always}).
  std::string make_option_name(const CLI::Option* pOption, bool bPositional) const override;
  std::string make_option_opts(const CLI::Option* pOption) const override;

 private:
  int m_nWidth;
};

// Writes the parser's refusal to standard error as trevora reports usage errors; the arguments
// are the program's own, so that the ones the message repeats are shortened there. Returns the
// message as written, without the program's name and the hint.
std::string ReportParseError(const CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& arguments);
