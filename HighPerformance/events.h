#pragma once
#include <condition_variable>
#include <mutex>

// The two signals that pass turns between the command thread and the engine
// thread. Untimed waits only.
class TEvent {
 public:
  TEvent(bool manualReset, bool initiallySet) : ManualReset(manualReset), Signalled(initiallySet) {}
  void Set() {
    { std::lock_guard<std::mutex> lock(Mutex); Signalled = true; }
    if (ManualReset) Changed.notify_all(); else Changed.notify_one();
  }
  void Reset() { std::lock_guard<std::mutex> lock(Mutex); Signalled = false; }
  // Waits until the event is set; an auto-reset event is consumed by the wait.
  void Wait() {
    std::unique_lock<std::mutex> lock(Mutex);
    Changed.wait(lock, [this] { return Signalled; });
    if (!ManualReset) Signalled = false;
  }

 private:
  const bool ManualReset;
  bool Signalled;
  std::mutex Mutex;
  std::condition_variable Changed;
};
