/*
 * Each thread reaches its own message queue through a thread-local pointer that Attach sets and
 * that Detach or the destructor clears, so the exported C entries act on the calling thread's
 * queue. GetMessage waits on the wake event together with every source descriptor, runs the ready
 * sources, and returns once the wake event fires or a quit is posted. PostQuit and Wake touch only
 * the atomic flag and the wake event.
 */
#include "platform/threadqueue.h"

#include <memory>

namespace platform {
namespace {

// Null while the thread has no queue attached; the exported Add entry then answers 0.
thread_local TThreadMessageQueue* currentQueue = nullptr;

}  // namespace

TThreadMessageQueue::~TThreadMessageQueue() {
  // Cleared only when the destroying thread has this queue attached.
  if (currentQueue == this) currentQueue = nullptr;
}

void TThreadMessageQueue::Attach() { currentQueue = this; }

void TThreadMessageQueue::Detach() {
  if (currentQueue == this) currentQueue = nullptr;
}

void TThreadMessageQueue::PostQuit() {
  quit_.store(true, std::memory_order_release);
  wake_.Signal();
}

void TThreadMessageQueue::Wake() { wake_.Signal(); }

int TThreadMessageQueue::GetMessage() {
  if (wake_.Fd() < 0) return -1;
  for (;;) {
    // Checked before every wait, so a quit posted while sources ran ends the loop on the next
    // round.
    if (quit_.load(std::memory_order_acquire)) return 0;
    // A source may remove itself (or add another) while it is served: serve a copy.
    const std::vector<TSource> sources = sources_;
    // Slot 0 is the wake event and source k sits at slot k+1: with two sources, fds holds three
    // descriptors.
    std::vector<int> fds{wake_.Fd()};
    for (const TSource& s : sources) fds.push_back(s.Fd);
    std::unique_ptr<bool[]> readyFlags(new bool[fds.size()]());
    if (WaitReadable(fds.data(), fds.size(), -1, readyFlags.get()) <= 0) return -1;
    // Ready sources run before the wake event is looked at, so a single wait that reports both
    // serves both.
    for (size_t i = 1; i < fds.size(); ++i) {
      if (readyFlags[i]) sources[i - 1].Serve(sources[i - 1].Context);
    }
    if (readyFlags[0]) {
      // Cleared so that the next call blocks until a new signal arrives.
      wake_.Clear();
      return quit_.load(std::memory_order_acquire) ? 0 : 1;
    }
  }
}

void TThreadMessageQueue::AddSource(const TSource& Source) {
  // An existing source with the same descriptor is replaced, never kept twice.
  RemoveSource(Source.Fd);
  sources_.push_back(Source);
}

void TThreadMessageQueue::RemoveSource(int Fd) {
  std::erase_if(sources_, [Fd](const TSource& s) { return s.Fd == Fd; });
}

}  // namespace platform

int VwtThreadAddEventSource(int Fd, void (*Serve)(void*), void* Context) {
  platform::TThreadMessageQueue* q = platform::currentQueue;
  if (!q || Fd < 0 || !Serve) return 0;
  q->AddSource({Fd, Serve, Context});
  return 1;
}

void VwtThreadRemoveEventSource(int Fd) {
  if (platform::TThreadMessageQueue* q = platform::currentQueue) q->RemoveSource(Fd);
}
