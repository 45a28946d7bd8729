#include "src/shell/gtk/main_queue.h"

#include <cstddef>
#include <utility>

#include "src/shell/shell_base.h"

namespace vontrel::shell {

GSourceFuncs MainQueue::kFuncs{&MainQueue::prepare, &MainQueue::check, &MainQueue::dispatch,
                               nullptr,             nullptr,           nullptr};

MainQueue::MainQueue(std::function<void(const std::string&)> run_script)
    : run_script_(std::move(run_script)), source_(g_source_new(&kFuncs, sizeof(Source))) {
  reinterpret_cast<Source*>(source_)->queue = this;
  g_source_set_priority(source_, G_PRIORITY_DEFAULT);
  // A task may run a loop of its own (the folder dialog): the work behind
  // it is still done meanwhile, as it would be from the outer loop.
  g_source_set_can_recurse(source_, TRUE);
  g_source_attach(source_, nullptr);
}

MainQueue::~MainQueue() {
  g_source_destroy(source_);
  g_source_unref(source_);
}

void MainQueue::clear() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(items_);
  }
}

void MainQueue::add(Item item) {
  bool first;
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    first = items_.size() == 1;
  }
  // The loop asks the source before it sleeps, so only another thread can
  // find it asleep; one wake-up per empty queue is enough.
  if (first && !g_main_context_is_owner(g_main_context_default())) g_main_context_wakeup(nullptr);
}

bool MainQueue::has_work() {
  std::lock_guard lock(mutex_);
  return !items_.empty();
}

void MainQueue::drain() {
  std::string scripts;
  // Nothing may unwind through GLib's C frames.
  auto run = [](const std::function<void()>& work) { ShellBase::guarded(work); };
  auto flush = [&] {
    if (scripts.empty()) return;
    run([&] { run_script_(scripts); });
    scripts.clear();
  };
  // Only what was waiting when this turn began: what the tasks post waits
  // for a later turn of the loop, as a source of its own would.
  std::size_t turn;
  {
    std::lock_guard lock(mutex_);
    turn = items_.size();
  }
  for (; turn > 0; --turn) {
    Item item;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) break;  // a loop within a task did them
      item = std::move(items_.front());
      items_.pop_front();
    }
    if (!item.task) {
      scripts += item.script;
      continue;
    }
    flush();  // before the task, so the page gets its scripts in their place
    run(item.task);
  }
  flush();
}

gboolean MainQueue::prepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return reinterpret_cast<Source*>(source)->queue->has_work();
}

gboolean MainQueue::check(GSource* source) { return reinterpret_cast<Source*>(source)->queue->has_work(); }

gboolean MainQueue::dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<Source*>(source)->queue->drain();
  return G_SOURCE_CONTINUE;
}

}  // namespace vontrel::shell
