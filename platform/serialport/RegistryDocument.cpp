#include "platform/serialport/RegistryDocument.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/fileaccess/InputFile.h"
#include "platform/fileaccess/TomlNesting.h"

namespace {

CString Quoted(const CString& str) { return CString("\"") + str + "\""; }

CString JoinParts(const std::vector<std::string>& parts, size_t nCount) {
  CString str;
  for (size_t i = 0; i < nCount && i < parts.size(); ++i) {
    if (i > 0) {
      str += '.';
    }
    str += parts[i].c_str();
  }
  return str;
}

CRegistryDocument ParseDocument(const CString& strPath, const std::string& text, unsigned nMode) {
  CRegistryDocument document;
  document.nMode = nMode;
  CFileAccessError error;
  if (!CheckTomlDepth(text, strPath.Str(), error)) {
    document.nState = ERegistryFileState::corrupt;
    document.strError.Format("the registry file %s does not parse: line %d: %s", strPath.GetString(), error.m_nLine,
                             error.m_strReason.c_str());
    return document;
  }
  try {
    document.root = toml::parse(text, std::string(strPath.Str()));
    document.nState = ERegistryFileState::parsed;
  } catch (const toml::parse_error& parseError) {
    document.nState = ERegistryFileState::corrupt;
    CString strWhere;
    strWhere.Format("line %u, column %u", static_cast<unsigned>(parseError.source().begin.line),
                    static_cast<unsigned>(parseError.source().begin.column));
    document.strError =
        "the registry file " + strPath + " does not parse: " + strWhere + ": " + CString(parseError.description());
  }
  return document;
}

// The last document read, with the bytes it was parsed from.
struct CParsedCopy {
  std::mutex mutex;
  std::string strPath;
  std::string text;
  std::shared_ptr<const CRegistryDocument> pDocument;
};

CParsedCopy& LastParsed() {
  static CParsedCopy copy;
  return copy;
}

}  // namespace

CString OsText(int nError) {
  char buffer[256];
  // The GNU strerror_r returns its text, which need not be in the buffer.
  return CString(strerror_r(nError, buffer, sizeof buffer));
}

std::shared_ptr<const CRegistryDocument> LoadRegistryDocument(const CString& strPath) {
  // Through the input guard: a FIFO, a device or a folder in the file's place is refused at
  // once, never waited on.
  CInputFile file;
  CFileAccessError error;
  std::string text;
  if (!file.Open(strPath.Str(), kRegistryFileInput, error) || !file.ReadAll(text, error)) {
    auto pDocument = std::make_shared<CRegistryDocument>();
    if (error.m_nOsError == ENOENT || error.m_nOsError == ENOTDIR) {
      // A file in the place of its folder: nothing to read; a write says why it cannot make it.
      pDocument->nState = ERegistryFileState::missing;
    } else {
      pDocument->nState = ERegistryFileState::unreadable;
      pDocument->strError =
          "cannot read the registry file " + strPath + ": " + CString(std::string_view(error.m_strReason));
    }
    return pDocument;
  }
  const unsigned nMode = file.GetMode() & 07777;
  file.Close();
  // Reading is cheap, parsing is not: the bytes decide whether the last parse still holds, so
  // that no time stamp's granularity can hand back an old document.
  CParsedCopy& copy = LastParsed();
  {
    std::lock_guard<std::mutex> lock(copy.mutex);
    if (copy.pDocument && copy.strPath == strPath.Str() && copy.text == text && copy.pDocument->nMode == nMode) {
      return copy.pDocument;
    }
  }
  auto pDocument = std::make_shared<const CRegistryDocument>(ParseDocument(strPath, text, nMode));
  std::lock_guard<std::mutex> lock(copy.mutex);
  copy.strPath = strPath.Str();
  copy.text = std::move(text);
  copy.pDocument = pDocument;
  return pDocument;
}

BOOL SplitKey(const CString& strKey, std::vector<std::string>& parts, CString& strError) {
  parts.clear();
  const std::string& text = strKey.Str();
  if (text.empty()) {
    strError = "the registry key is empty";
    return FALSE;
  }
  size_t start = 0;
  while (true) {
    const size_t slash = text.find('\\', start);
    const std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty()) {
      strError = "registry key " + Quoted(strKey) + " has an empty name (a backslash at an end or two together)";
      return FALSE;
    }
    parts.push_back(part);
    if (slash == std::string::npos) {
      return TRUE;
    }
    start = slash + 1;
  }
}

const toml::table* FindTable(const toml::table& root, const std::vector<std::string>& parts, const CString& strPath,
                             CString& strError) {
  const toml::table* pTable = &root;
  for (size_t i = 0; i < parts.size(); ++i) {
    const toml::node* pNode = pTable->get(parts[i]);
    if (pNode == nullptr) {
      return nullptr;
    }
    pTable = pNode->as_table();
    if (pTable == nullptr) {
      strError = JoinParts(parts, i + 1) + " in " + strPath + " is a value, not a table";
      return nullptr;
    }
  }
  return pTable;
}

toml::table* MakeTable(toml::table& root, const std::vector<std::string>& parts, const CString& strPath,
                       CString& strError) {
  toml::table* pTable = &root;
  for (size_t i = 0; i < parts.size(); ++i) {
    toml::node* pNode = pTable->get(parts[i]);
    if (pNode == nullptr) {
      pNode = &pTable->insert_or_assign(parts[i], toml::table{}).first->second;
    }
    pTable = pNode->as_table();
    if (pTable == nullptr) {
      strError = JoinParts(parts, i + 1) + " in " + strPath + " is a value, not a table";
      return nullptr;
    }
  }
  return pTable;
}

CRegistryValue ValueOf(const std::string& name, const toml::node& node) {
  CRegistryValue value;
  value.m_strName = CString(std::string_view(name));  // whole, a NUL (\u0000) included
  if (const auto* pString = node.as_string()) {
    value.m_nKind = CRegistryValue::kindString;
    value.m_strText = CString(std::string_view(pString->get()));
  } else if (const auto* pInteger = node.as_integer()) {
    value.m_nKind = CRegistryValue::kindInteger;
    value.m_nInteger = pInteger->get();
    value.m_strText.Format("%lld", value.m_nInteger);
  } else {
    value.m_nKind = CRegistryValue::kindOther;
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << toml::toml_formatter(node);
    value.m_strText = CString(std::string_view(os.str()));
  }
  return value;
}

void CopyTable(const toml::table& from, toml::table& to) {
  to = from;
  // The copy of a table loses how its numbers were written (0xFF reads back as 255): take that over.
  const auto KeepFormat = [](const auto& self, const toml::node& source, toml::node& copy) -> void {
    if (const toml::table* pSource = source.as_table()) {
      toml::table& table = *copy.as_table();
      for (const auto& [key, node] : *pSource) {
        if (toml::node* pCopy = table.get(key.str())) {
          self(self, node, *pCopy);
        }
      }
    } else if (const toml::array* pArray = source.as_array()) {
      toml::array& array = *copy.as_array();
      for (size_t i = 0; i < pArray->size() && i < array.size(); ++i) {
        self(self, (*pArray)[i], array[i]);
      }
    } else if (const auto* pInteger = source.as_integer()) {
      copy.as_integer()->flags(pInteger->flags());
    }
  };
  KeepFormat(KeepFormat, from, to);
}

std::string FormatRegistryText(const toml::table& root) {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  // Flat tables and strings in double quotes: the file looks as a user would have written it.
  // No multi-line strings: the writer would put a value that starts with a newline right after
  // the opening quotes, where TOML drops it.
  constexpr auto kFlags = toml::toml_formatter::default_flags &
                          ~(toml::format_flags::indentation | toml::format_flags::allow_literal_strings |
                            toml::format_flags::allow_multi_line_strings);
  os << toml::toml_formatter(root, kFlags);
  std::string text = os.str();
  if (!text.empty() && text.back() != '\n') {
    text += '\n';
  }
  return text;
}
