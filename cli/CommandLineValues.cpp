/*
 * Rewrites raw command-line words before CLI11 parses them, and supplies validators that CLI11
 * runs on single values afterwards. The rewriting looks options up in the app's whole command
 * tree, so the options and commands must be added before it is called. The validators report
 * failure by returning a message and success by returning an empty string.
 */
#include "cli/CommandLineValues.h"

#include <charconv>
#include <string_view>
#include <system_error>

namespace {

// Whether an option of the program or of one of its commands by this long name takes a value.
bool TakesValue(CLI::App& app, const std::string& strName) {
  for (const CLI::Option* pOption : app.get_options()) {
    if (pOption->check_lname(strName) && pOption->get_items_expected_max() > 0) {
      return true;
    }
  }
  // The filter that accepts everything matters: without one, CLI11 returns the subcommands already
  // parsed, and at this point nothing has been parsed.
  for (CLI::App* pCommand : app.get_subcommands([](CLI::App*) { return true; })) {
    if (TakesValue(*pCommand, strName)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> ArgumentsToParse(CLI::App& app, int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  bool bOptionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string strArgument = argv[i];
    bOptionsEnded = bOptionsEnded || strArgument == "--";
    // The size test leaves "--=" alone, as it has no name. "--port=" has 7 characters and its
    // first "=" at index 6, so the name looked up is the 4 characters "port"; "--port=a=" fails
    // because its first "=" is not the last character.
    const bool bEmptyValue = !bOptionsEnded && strArgument.size() > 3 && strArgument.rfind("--", 0) == 0 &&
                             strArgument.back() == '=' && strArgument.find('=') == strArgument.size() - 1;
    if (bEmptyValue && TakesValue(app, strArgument.substr(2, strArgument.size() - 3))) {
      arguments.push_back(strArgument.substr(0, strArgument.size() - 1));
      arguments.emplace_back();
    } else {
      arguments.push_back(strArgument);
    }
  }
  return std::vector<std::string>(arguments.rbegin(), arguments.rend());
}

CLI::Validator DecimalNumber(long long nLowest, long long nHighest, const std::string& strWhat,
                             std::function<std::string(const std::string&)> show) {
  return CLI::Validator(
      [nLowest, nHighest, strWhat, show](std::string& strValue) -> std::string {
        std::string_view digits = strValue;
        const bool bPlus = !digits.empty() && digits.front() == '+';
        if (bPlus) {
          digits.remove_prefix(1);  // "+5" is 5, as a vial number is read; "+-5" is no number
        }
        long long nValue = 0;
        const char* const pszEnd = digits.data() + digits.size();
        const auto [pszStop, error] = std::from_chars(digits.data(), pszEnd, nValue);
        // An overflowing number still counts as whole, because from_chars stops after its last
        // digit: it is reported as out of range, while "12x" stops early and is not a whole
        // number.
        const bool bWhole = !digits.empty() && !(bPlus && digits.front() == '-') && pszStop == pszEnd &&
                            (error == std::errc() || error == std::errc::result_out_of_range);
        if (bWhole && error == std::errc() && nValue >= nLowest && nValue <= nHighest) {
          strValue = std::to_string(nValue);
          return std::string();
        }
        const std::string strShown = show ? show(strValue) : strValue;
        return strShown + (bWhole ? " is out of range: " : " is not a whole number: ") + strWhat;
      },
      "", "");
}

CLI::Validator NotEmpty(const std::string& strWhat) {
  return CLI::Validator(
      [strWhat](const std::string& strValue) { return strValue.empty() ? "empty: give " + strWhat : std::string(); },
      "", "");
}
