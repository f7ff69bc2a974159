#include "busy.h"

#include <QCursor>
#include <QGuiApplication>
#include <future>
#include <thread>

void runShowingBusy(const std::function<void()>& work, const std::function<void()>& onBusy) {
  // The work runs elsewhere only so that this thread can change the pointer while it waits;
  // nothing else happens here meanwhile, so the work owns the window's state as if it ran
  // on this thread.
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread worker(std::move(task));
  bool busy = false;
  if (done.wait_for(kBusyDelay) != std::future_status::ready) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    busy = true;
    if (onBusy) onBusy();
  }
  worker.join();
  if (busy) QGuiApplication::restoreOverrideCursor();
  done.get();
}
