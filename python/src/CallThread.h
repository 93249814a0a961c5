// The thread that makes every host call of one trevora.Sampler. It creates, uses and destroys
// the host session itself: the control object's hidden window belongs to the thread that made
// it. The script's thread hands it one call at a time and waits for it in slices with the GIL
// released, coming back between slices to run Python's signal handlers (KeyboardInterrupt) and
// the script's callbacks. Owned by the Sampler object; Run from one Python thread at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace trevora_python {

class CCallThread {
 public:
  CCallThread();
  // Runs the calls handed over so far, then ends the thread.
  ~CCallThread();
  CCallThread(const CCallThread&) = delete;
  CCallThread& operator=(const CCallThread&) = delete;

  // What the waiting thread does between slices, with the GIL held. It returns normally to go
  // on waiting; it may call Interrupt on its own. An exception it throws is kept and rethrown
  // once the call has ended (the call itself is never abandoned).
  using SliceCheck = std::function<void()>;

  // Runs call on this object's thread and returns when it has ended: its result or its
  // exception. Call with the GIL held; it is released while waiting. interrupt is called
  // (GIL held) when the check throws, so that the call can be asked to end early.
  void Run(std::function<void()> call, const SliceCheck& check, const std::function<void()>& interrupt);

 private:
  struct CTask;
  void Serve();

  std::mutex m_mutex;
  std::condition_variable m_cvWork;
  std::deque<std::shared_ptr<CTask>> m_tasks;
  std::atomic<int> m_nQueued{0};  // m_tasks.size(), to look at without the lock
  bool m_bEnding = false;
  std::thread m_thread;
};

}  // namespace trevora_python
