#include "python/src/CallThread.h"

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace py = pybind11;

namespace trevora_python {
namespace {
// Long enough to cost nothing, short enough that Ctrl-C is seen at once by a person.
constexpr std::chrono::milliseconds kSlice{50};
// A call that comes back within this time (an exchange with a sampler that answers at once) is
// watched for without sleeping, and the call thread looks out this long for the next call
// before it sleeps: a script's calls one after another then cost no thread wake-ups. Neither
// holds the GIL. The look is a busy one (a pause between looks, not a yield): on a loaded
// machine a yield hands the processor to another program for a whole time slice.
constexpr std::chrono::microseconds kSpin{500};

inline void PauseALittle() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

// Looks at done until it says true or kSpin has passed; what done said last.
template <typename Done>
bool SpinFor(Done done) {
  const auto tEnd = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      PauseALittle();
    }
    if (std::chrono::steady_clock::now() >= tEnd) return done();
  }
}
}  // namespace

struct CCallThread::CTask {
  std::function<void()> call;
  std::mutex mutex;
  std::condition_variable cvDone;
  std::atomic<bool> bDone{false};
  std::exception_ptr pError;  // written before bDone is set
};

CCallThread::CCallThread() : m_thread([this] { Serve(); }) {}

CCallThread::~CCallThread() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bEnding = true;
  }
  m_cvWork.notify_all();
  if (m_thread.joinable()) {
    // A task cannot need the GIL, but the thread that destroys this object may hold it.
    if (Py_IsInitialized() && PyGILState_Check()) {
      py::gil_scoped_release release;
      m_thread.join();
    } else {
      m_thread.join();
    }
  }
}

void CCallThread::Serve() {
  for (;;) {
    std::shared_ptr<CTask> pTask;
    {
      SpinFor([this] { return m_nQueued.load(std::memory_order_acquire) != 0; });
      std::unique_lock<std::mutex> lock(m_mutex);
      m_cvWork.wait(lock, [this] { return m_bEnding || !m_tasks.empty(); });
      if (m_tasks.empty()) return;
      pTask = std::move(m_tasks.front());
      m_tasks.pop_front();
      m_nQueued.fetch_sub(1, std::memory_order_relaxed);
    }
    try {
      pTask->call();
    } catch (...) {
      pTask->pError = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(pTask->mutex);
      pTask->bDone.store(true, std::memory_order_release);
    }
    pTask->cvDone.notify_all();
  }
}

void CCallThread::Run(std::function<void()> call, const SliceCheck& check, const std::function<void()>& interrupt) {
  auto pTask = std::make_shared<CTask>();
  pTask->call = std::move(call);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tasks.push_back(pTask);
    m_nQueued.fetch_add(1, std::memory_order_release);
  }
  m_cvWork.notify_one();
  {
    py::gil_scoped_release release;
    SpinFor([&] { return pTask->bDone.load(std::memory_order_acquire); });
  }

  std::exception_ptr pCheckError;
  for (;;) {
    bool bDone = false;
    {
      py::gil_scoped_release release;
      std::unique_lock<std::mutex> lock(pTask->mutex);
      bDone = pTask->cvDone.wait_for(lock, kSlice, [&] { return pTask->bDone.load(std::memory_order_acquire); });
    }
    if (!pCheckError) {
      try {
        check();
      } catch (...) {
        // From here on the call is only waited for: it was asked to end and makes the sampler safe.
        pCheckError = std::current_exception();
        interrupt();
      }
    }
    if (bDone) break;
  }
  if (pCheckError) std::rethrow_exception(pCheckError);
  if (pTask->pError) std::rethrow_exception(pTask->pError);
}

}  // namespace trevora_python
