// Long work off the window's thread. An install or an undo takes seconds on a
// big archive; done on the thread that owns the main window, nothing answers
// it meanwhile and Windows marks the program "Not Responding". So the work
// runs on a worker thread (RunOnWorker) while the main window's thread does
// nothing but answer.
//
// The run's own windows (the progress dialog, the message boxes) live on a
// third thread, a WindowThread, and never on the main window's: opening and
// closing a window may block the thread that owns it for long (Wine waits up
// to 2 s, at every hide, for a window manager that may never confirm it), and
// a modal box runs its own loop until the player answers. The worker asks the
// WindowThread for each window operation in the order it needs them.
#pragma once

#include <windows.h>

#include <functional>

namespace zorbin::app {

class WindowThread {
 public:
  // Starts the thread and returns once it takes calls.
  WindowThread();
  // Ends the thread's message loop and waits for the thread.
  ~WindowThread();
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  // From any thread: runs `call` on the thread and returns once it has run,
  // rethrowing what it threw. Meanwhile a calling thread that owns windows
  // goes on answering what is sent to them.
  void Call(const std::function<void()>& call);
  // From any thread: `call` runs on the thread soon, after the calls posted
  // before it and before any Call made after it; returns at once.
  void Post(std::function<void()> call);
  // On the thread: `call` runs there once, `delayMs` from now, in place of
  // one asked for earlier and not yet run.
  void After(UINT delayMs, std::function<void()> call);
  // On the thread: the call After asked for, if it has not run yet, does not.
  void CancelAfter();

 private:
  static DWORD WINAPI Main(LPVOID self);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void RunPostedCalls(HWND window);

  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  HWND window_ = nullptr;  // message-only: it receives the calls and nothing else
  HANDLE ready_ = nullptr;
  std::function<void()> timed_;  // After's call, touched on the thread only
};

// On the window's thread: runs `work` on a worker thread and, until it ends,
// goes on handling this thread's messages (keyboard messages of `dialog`, if
// any, as a dialog does). Rethrows what `work` threw. A WM_QUIT that arrives
// meanwhile is posted again once the work has ended.
void RunOnWorker(const std::function<void()>& work, HWND dialog);

}  // namespace zorbin::app
