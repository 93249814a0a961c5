// Message maps: each window class's table of the messages it handles, chained to its base's
// table. Tables are static and read-only; any thread may walk them.
#pragma once

#include "platform/mfc/AfxTypes.h"

class CWnd;

typedef LRESULT (CWnd::*AFX_PMSG)(WPARAM, LPARAM);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;                    // a fixed message id, or 0 with pnRegisteredMessage
  const UINT* pnRegisteredMessage;  // the variable that holds a registered message's id
  AFX_PMSG pfn;                     // null ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();  // null for the root of the tree
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// One macro serves the root window class and every class derived from it, so it cannot say
// override; clang's check that a class marks all its overrides alike is off for this line only.
#if defined(__clang__)
#define TREVORA_MESSAGE_MAP_VIRTUAL                                                                     \
  _Pragma("clang diagnostic push")                                                                      \
      _Pragma("clang diagnostic ignored \"-Winconsistent-missing-override\"") virtual const AFX_MSGMAP* \
      GetMessageMap() const;                                                                            \
  _Pragma("clang diagnostic pop")
#else
#define TREVORA_MESSAGE_MAP_VIRTUAL virtual const AFX_MSGMAP* GetMessageMap() const;
#endif

#define DECLARE_MESSAGE_MAP()                   \
 public:                                        \
  static const AFX_MSGMAP* GetThisMessageMap(); \
                                                \
 protected:                                     \
  TREVORA_MESSAGE_MAP_VIRTUAL

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    [[maybe_unused]] typedef theClass ThisClass;                                    \
    [[maybe_unused]] typedef baseClass TheBaseClass;                                \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define ON_MESSAGE(message, memberFxn) \
  {message, nullptr, static_cast<AFX_PMSG>(static_cast<LRESULT (ThisClass::*)(WPARAM, LPARAM)>(&ThisClass::memberFxn))},

#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
  {0, &(nMessageVariable),                                 \
   static_cast<AFX_PMSG>(static_cast<LRESULT (ThisClass::*)(WPARAM, LPARAM)>(&ThisClass::memberFxn))},

#define END_MESSAGE_MAP()                                                                       \
  { 0, nullptr, nullptr }                                                                       \
  }                                                                                             \
  ;                                                                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                           \
  }
