// CList: the platform's doubly linked list, with POSITION cursors and nodes allocated in blocks
// (nBlockSize at a time, kept for reuse until RemoveAll or destruction). Owned by its holder;
// one thread at a time.
#pragma once

#include "platform/mfc/AfxTypes.h"

#include <new>
#include <vector>

struct __POSITION {};
typedef __POSITION* POSITION;

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList {
 public:
  explicit CList(int nBlockSize = 10) : m_nBlockSize(nBlockSize > 0 ? nBlockSize : 10) {}
  ~CList() { RemoveAll(); }
  CList(const CList&) = delete;
  CList& operator=(const CList&) = delete;

  int GetCount() const { return m_nCount; }
  int GetSize() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }

  POSITION GetHeadPosition() const { return reinterpret_cast<POSITION>(m_pHead); }
  POSITION GetTailPosition() const { return reinterpret_cast<POSITION>(m_pTail); }
  TYPE& GetHead() { return m_pHead->data; }
  TYPE& GetTail() { return m_pTail->data; }

  // Returns the element at rPosition and moves rPosition to the next one (null after the tail).
  TYPE& GetNext(POSITION& rPosition) {
    CNode* pNode = reinterpret_cast<CNode*>(rPosition);
    rPosition = reinterpret_cast<POSITION>(pNode->pNext);
    return pNode->data;
  }
  const TYPE& GetNext(POSITION& rPosition) const {
    const CNode* pNode = reinterpret_cast<const CNode*>(rPosition);
    rPosition = reinterpret_cast<POSITION>(pNode->pNext);
    return pNode->data;
  }
  TYPE& GetPrev(POSITION& rPosition) {
    CNode* pNode = reinterpret_cast<CNode*>(rPosition);
    rPosition = reinterpret_cast<POSITION>(pNode->pPrev);
    return pNode->data;
  }
  TYPE& GetAt(POSITION position) { return reinterpret_cast<CNode*>(position)->data; }

  POSITION AddTail(ARG_TYPE newElement) {
    CNode* pNode = NewNode(m_pTail, nullptr, newElement);
    if (m_pTail != nullptr) {
      m_pTail->pNext = pNode;
    } else {
      m_pHead = pNode;
    }
    m_pTail = pNode;
    return reinterpret_cast<POSITION>(pNode);
  }
  POSITION AddHead(ARG_TYPE newElement) {
    CNode* pNode = NewNode(nullptr, m_pHead, newElement);
    if (m_pHead != nullptr) {
      m_pHead->pPrev = pNode;
    } else {
      m_pTail = pNode;
    }
    m_pHead = pNode;
    return reinterpret_cast<POSITION>(pNode);
  }

  // The first position, from startAfter (exclusive) or the head, whose element equals searchValue.
  POSITION Find(ARG_TYPE searchValue, POSITION startAfter = nullptr) const {
    CNode* pNode = startAfter == nullptr ? m_pHead : reinterpret_cast<CNode*>(startAfter)->pNext;
    for (; pNode != nullptr; pNode = pNode->pNext) {
      if (pNode->data == searchValue) {
        return reinterpret_cast<POSITION>(pNode);
      }
    }
    return nullptr;
  }

  void RemoveAt(POSITION position) {
    CNode* pNode = reinterpret_cast<CNode*>(position);
    if (pNode->pPrev != nullptr) {
      pNode->pPrev->pNext = pNode->pNext;
    } else {
      m_pHead = pNode->pNext;
    }
    if (pNode->pNext != nullptr) {
      pNode->pNext->pPrev = pNode->pPrev;
    } else {
      m_pTail = pNode->pPrev;
    }
    FreeNode(pNode);
  }
  TYPE RemoveHead() {
    TYPE value = m_pHead->data;
    RemoveAt(GetHeadPosition());
    return value;
  }

  void RemoveAll() {
    while (m_pHead != nullptr) {
      CNode* pNext = m_pHead->pNext;
      m_pHead->data.~TYPE();
      m_pHead = pNext;
    }
    m_pTail = nullptr;
    m_pFree = nullptr;
    m_nCount = 0;
    for (void* pBlock : m_blocks) {
      ::operator delete(pBlock);
    }
    m_blocks.clear();
  }

  // Blocks of node storage currently held (for tests of the block allocation).
  int GetBlockCount() const { return static_cast<int>(m_blocks.size()); }

 private:
  struct CNode {
    CNode* pNext;
    CNode* pPrev;
    TYPE data;
  };

  CNode* NewNode(CNode* pPrev, CNode* pNext, ARG_TYPE value) {
    if (m_pFree == nullptr) {
      // A new block of nodes, chained into the free list.
      void* pBlock = ::operator new(sizeof(CNode) * static_cast<size_t>(m_nBlockSize));
      m_blocks.push_back(pBlock);
      CNode* pNodes = static_cast<CNode*>(pBlock);
      for (int i = m_nBlockSize - 1; i >= 0; --i) {
        pNodes[i].pNext = m_pFree;
        m_pFree = &pNodes[i];
      }
    }
    CNode* pNode = m_pFree;
    m_pFree = m_pFree->pNext;
    pNode->pPrev = pPrev;
    pNode->pNext = pNext;
    ::new (static_cast<void*>(&pNode->data)) TYPE(value);
    ++m_nCount;
    return pNode;
  }

  void FreeNode(CNode* pNode) {
    pNode->data.~TYPE();
    pNode->pNext = m_pFree;
    m_pFree = pNode;
    if (--m_nCount == 0) {
      RemoveAll();
    }
  }

  CNode* m_pHead = nullptr;
  CNode* m_pTail = nullptr;
  CNode* m_pFree = nullptr;
  int m_nCount = 0;
  int m_nBlockSize;
  std::vector<void*> m_blocks;
};
