#include "cli/HelpFormat.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "host/TextFormat.h"

namespace {

constexpr int kDefaultWidth = 80;
constexpr int kNarrowestWidth = 40;

// The columns a text takes on a terminal: one a character, whatever its UTF-8 length.
std::size_t Columns(const std::string& strText) {
  std::size_t nColumns = 0;
  for (const char c : strText) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++nColumns;
    }
  }
  return nColumns;
}

// Where the description of an option line starts ("  --port DEVICE       the sampler's..."): the
// first word after a run of two blanks or more past the indentation; 0 for other lines.
std::size_t DescriptionColumn(const std::string& strLine) {
  const std::size_t nIndent = strLine.find_first_not_of(' ');
  if (nIndent == std::string::npos || nIndent == 0) {
    return 0;
  }
  const std::size_t nGap = strLine.find("  ", nIndent);
  if (nGap == std::string::npos) {
    return 0;
  }
  const std::size_t nDescription = strLine.find_first_not_of(' ', nGap);
  return nDescription == std::string::npos ? 0 : nDescription;
}

// The line broken at blanks into lines of at most nWidth columns, the later ones indented by
// nHanging (npos: under the line's description, else under its own indentation).
std::string WrapLine(const std::string& strLine, std::size_t nWidth, std::size_t nHanging = std::string::npos) {
  if (Columns(strLine) <= nWidth) {
    return strLine;
  }
  if (nHanging == std::string::npos) {
    nHanging = DescriptionColumn(strLine);
    if (nHanging == 0 || nHanging + kNarrowestWidth / 2 > nWidth) {
      nHanging = std::min(strLine.find_first_not_of(' '), nWidth / 2);
    }
  }
  std::string strOut;
  std::string strRest = strLine;
  while (Columns(strRest) > nWidth) {
    // The last blank that leaves the line within the width; a word longer than the line stays whole.
    std::size_t nBreak = std::string::npos;
    std::size_t nColumns = 0;
    for (std::size_t i = 0; i < strRest.size() && nColumns <= nWidth; ++i) {
      if (strRest[i] == ' ' && i > nHanging && strRest.find_first_not_of(' ', nHanging) < i) {
        nBreak = i;
      }
      if ((static_cast<unsigned char>(strRest[i]) & 0xC0) != 0x80) {
        ++nColumns;
      }
    }
    if (nBreak == std::string::npos) {
      nBreak = strRest.find(' ', strRest.find_first_not_of(' ', nHanging));
      if (nBreak == std::string::npos) {
        break;
      }
    }
    std::size_t nEnd = nBreak;
    while (nEnd > 0 && strRest[nEnd - 1] == ' ') {
      --nEnd;
    }
    strOut += strRest.substr(0, nEnd) + "\n";
    const std::size_t nNext = strRest.find_first_not_of(' ', nBreak);
    if (nNext == std::string::npos) {
      return strOut.substr(0, strOut.size() - 1);
    }
    strRest = std::string(nHanging, ' ') + strRest.substr(nNext);
  }
  return strOut + strRest;
}

}  // namespace

int HelpWidth(int nFd) {
  winsize size{};
  if (::isatty(nFd) != 0 && ::ioctl(nFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return std::max(static_cast<int>(size.ws_col), kNarrowestWidth);
  }
  return kDefaultWidth;
}

std::string WrapText(const std::string& strText, int nWidth) {
  const std::size_t nColumns = static_cast<std::size_t>(std::max(nWidth, kNarrowestWidth));
  std::vector<std::string> lines;
  std::size_t nStart = 0;
  while (nStart <= strText.size()) {
    const std::size_t nEnd = strText.find('\n', nStart);
    std::string strLine = strText.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
    while (!strLine.empty() && strLine.back() == ' ') {
      strLine.pop_back();
    }
    lines.push_back(strLine);
    if (nEnd == std::string::npos) {
      break;
    }
    nStart = nEnd + 1;
  }
  // The texts were broken by hand for a wider screen: a line that goes on with the sentence of the
  // line before (which does not end it with "." or ":") at the indentation that line's text goes on
  // at is joined to it first, then the whole is broken again for this width.
  std::vector<std::string> joined;
  std::size_t nGoesOnAt = std::string::npos;
  for (const std::string& strLine : lines) {
    const std::size_t nIndent = strLine.empty() ? std::string::npos : strLine.find_first_not_of(' ');
    const bool bGoesOn = !joined.empty() && !joined.back().empty() && nIndent == nGoesOnAt &&
                         joined.back().back() != '.' && joined.back().back() != ':' && strLine[nIndent] != '-';
    if (bGoesOn) {
      joined.back() += " " + strLine.substr(nIndent);
      continue;
    }
    joined.push_back(strLine);
    const std::size_t nDescription = DescriptionColumn(strLine);
    nGoesOnAt = nIndent == std::string::npos ? std::string::npos : nDescription != 0 ? nDescription : nIndent;
  }
  std::string strOut;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    strOut += WrapLine(joined[i], nColumns) + (i + 1 < joined.size() ? "\n" : "");
  }
  return strOut;
}

std::string CHelpFormatter::make_option_name(const CLI::Option* pOption, bool bPositional) const {
  std::string strName = CLI::Formatter::make_option_name(pOption, bPositional);
  for (std::size_t nOpen = strName.find('{'); nOpen != std::string::npos; nOpen = strName.find('{', nOpen)) {
    const std::size_t nClose = strName.find('}', nOpen);
    strName.erase(nOpen, nClose == std::string::npos ? std::string::npos : nClose - nOpen + 1);
  }
  return strName;
}

std::string CHelpFormatter::make_option_opts(const CLI::Option* pOption) const {
  if (pOption->get_option_text().rfind("[=", 0) == 0) {
    return pOption->get_option_text();
  }
  return CLI::Formatter::make_option_opts(pOption);
}

std::string CHelpFormatter::make_help(const CLI::App* pApp, std::string strName, CLI::AppFormatMode eMode) const {
  if (eMode == CLI::AppFormatMode::Sub) {
    return make_expanded(pApp);
  }
  std::ostringstream out;
  out << make_description(pApp) << make_usage(pApp, strName) << make_positionals(pApp)
      << make_groups(pApp, eMode);
  const CLI::App* pRoot = pApp;
  while (pRoot->get_parent() != nullptr) {
    pRoot = pRoot->get_parent();
  }
  if (pRoot != pApp) {
    // The program's options that the command does not have under the same name (its own --help).
    const std::vector<const CLI::Option*> options = pRoot->get_options([pApp](const CLI::Option* pOption) {
      if (pOption->get_group().empty() || !pOption->nonpositional()) {
        return false;
      }
      for (const CLI::Option* pOwn : pApp->get_options()) {
        for (const std::string& strLong : pOption->get_lnames()) {
          if (pOwn->check_lname(strLong)) {
            return false;
          }
        }
      }
      return true;
    });
    if (!options.empty()) {
      out << make_group(pRoot->get_name() + "'s options (before or after the command)", false, options);
    }
  }
  out << make_subcommands(pApp, eMode);
  const std::string strFooter = make_footer(pApp);
  if (!strFooter.empty()) {
    out << '\n' << strFooter;
  }
  std::string strHelp = out.str();
  if (strHelp.empty() || strHelp.back() != '\n') {
    strHelp += '\n';
  }
  return WrapText(strHelp, m_nWidth);
}

std::string ReportParseError(const CLI::App& app, const CLI::ParseError& error, const std::vector<std::string>& arguments) {
  std::string strMessage = error.what();
  // The longest first, so that an argument inside another is not shortened twice.
  std::vector<std::string> longArguments;
  for (const std::string& strArgument : arguments) {
    if (Columns(strArgument) > kLongArgument) {
      longArguments.push_back(strArgument);
    }
  }
  std::sort(longArguments.begin(), longArguments.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& strArgument : longArguments) {
    const std::string strQuoted = ShortenArgument(strArgument);
    for (std::size_t nAt = strMessage.find(strArgument); nAt != std::string::npos;
         nAt = strMessage.find(strArgument, nAt + strQuoted.size())) {
      strMessage.replace(nAt, strArgument.size(), strQuoted);
    }
  }
  // The command the parser had reached: its help describes what it takes.
  std::string strCommand = app.get_name();
  for (const CLI::App* pCommand = &app; !pCommand->get_subcommands().empty();) {
    pCommand = pCommand->get_subcommands().front();
    strCommand += " " + pCommand->get_name();
  }
  const std::string strLine = app.get_name() + ": " + strMessage;
  const std::string strHint = "         `" + strCommand + " --help` describes " +
                              (strCommand == app.get_name() ? "the commands and options" : "its arguments and options");
  const std::size_t nWidth = static_cast<std::size_t>(HelpWidth(STDERR_FILENO));
  std::fprintf(stderr, "%s\n%s\n", WrapLine(strLine, nWidth, app.get_name().size() + 2).c_str(),
               WrapLine(strHint, nWidth, 9).c_str());
  return strMessage;
}
