// Long work off the window's thread. An install or an undo takes seconds on a
// big archive; done on the thread that owns the windows, nothing answers them
// meanwhile and Windows marks the program "Not Responding". So the work runs
// on a worker thread, and every window operation it asks for (the progress
// dialog, the message boxes) is carried out on the window's thread, in the
// order asked: the windows stay where they always were, on one thread, and
// the worker waits for each operation to finish, as a direct call would.
#pragma once

#include <windows.h>

#include <functional>

namespace zorbin::app {

class UiThread {
 public:
  // On the window's thread.
  UiThread();
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  // From any thread: runs `call` on the window's thread and returns once it
  // has run. Called on the window's thread itself, it simply runs it.
  void Call(const std::function<void()>& call) const;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  DWORD threadId_;
  HWND window_ = nullptr;  // message-only: it receives the calls and nothing else
};

// On the window's thread: runs `work` on a worker thread and, until it ends,
// goes on handling this thread's messages (keyboard messages of `dialog`, if
// any, as a dialog does). Rethrows what `work` threw. A WM_QUIT that arrives
// meanwhile is posted again once the work has ended.
void RunOnWorker(const std::function<void()>& work, HWND dialog);

}  // namespace zorbin::app
