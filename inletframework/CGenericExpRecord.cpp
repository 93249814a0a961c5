/*
 * Joins appended texts into one string, adding no separators.
 */
#include "inletframework/CGenericExpRecord.h"

CGenericExpRecord::CGenericExpRecord() = default;

CGenericExpRecord::~CGenericExpRecord() = default;

void CGenericExpRecord::AppendText(const char* pszText) { m_strText += pszText; }
