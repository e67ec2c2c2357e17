#include "app/ui_thread.h"

#include <exception>
#include <memory>

#include "app/dialog.h"
#include "app/win_handles.h"

namespace zorbin::app {

namespace {

constexpr const char* kClassName = "zorbin.WindowThread";
constexpr UINT kRunCall = WM_APP + 1;
constexpr UINT kRunPosted = WM_APP + 2;
constexpr UINT_PTR kAfterTimer = 1;

// One call handed to the thread; what it threw goes back with it.
struct CallRequest {
  const std::function<void()>* call;
  std::exception_ptr error;
};

// Lives on RunOnWorker's stack, so that function must not return before the worker has ended.
struct WorkerJob {
  const std::function<void()>* work;
  std::exception_ptr error;
};

DWORD WINAPI WorkerMain(LPVOID parameter) {
  auto* job = static_cast<WorkerJob*>(parameter);
  try {
    (*job->work)();
  } catch (...) {
    // An exception leaving a thread's entry function would end the program, so it is stored for
    // RunOnWorker to rethrow.
    job->error = std::current_exception();
  }
  return 0;
}

// Nothing may unwind through the system's window procedures.
void RunCaught(const std::function<void()>& call, std::exception_ptr* error) {
  try {
    call();
  } catch (...) {
    if (error) *error = std::current_exception();
  }
}

}  // namespace

WindowThread::WindowThread() {
  ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, &WindowThread::Main, this, 0, &threadId_);
  // Waiting here means window_ is settled before any other member can be called.
  if (thread_ && ready_) WaitForSingleObject(ready_, INFINITE);
}

WindowThread::~WindowThread() {
  if (thread_) {
    // The close is queued behind calls posted earlier, so those still run. A timed call that is
    // not yet due goes with the window.
    if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (ready_) CloseHandle(ready_);
}

DWORD WINAPI WindowThread::Main(LPVOID parameter) {
  auto* self = static_cast<WindowThread*>(parameter);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &WindowThread::WindowProc;
  windowClass.hInstance = ResourceModule();
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);  // fails harmlessly once it is registered
  HWND window = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ResourceModule(), nullptr);
  // Messages sent during creation find no pointer yet, which is why WindowProc checks self before
  // using it.
  if (window) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  self->window_ = window;
  // Signalled even when the window could not be created, or the constructor would wait forever.
  // Call then runs its work on the caller's own thread.
  SetEvent(self->ready_);
  if (!window) return 0;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

void WindowThread::Call(const std::function<void()>& call) {
  if (window_ == nullptr || GetCurrentThreadId() == threadId_) {
    call();
    return;
  }
  // May live on the stack, since SendMessageA returns only after the window's thread has handled
  // it.
  CallRequest request{&call, nullptr};
  // A thread that owns windows goes on answering them while it waits: a
  // window on this thread (a box owned by the main window) sends its owner
  // messages as it opens and closes.
  SendMessageA(window_, kRunCall, 0, reinterpret_cast<LPARAM>(&request));
  if (request.error) std::rethrow_exception(request.error);
}

void WindowThread::Post(std::function<void()> call) {
  if (window_ == nullptr) {
    call();  // no thread to be had: done here, as Call does
    return;
  }
  auto posted = std::make_unique<std::function<void()>>(std::move(call));
  if (PostMessageA(window_, kRunPosted, 0, reinterpret_cast<LPARAM>(posted.get()))) {
    posted.release();  // the thread deletes it once it has run
  } else {
    Call(*posted);  // the queue is full: in order all the same
  }
}

// Sent messages are handled before posted ones: a call would overtake what
// was posted before it (a box would open over a progress dialog whose close
// is still queued). So a call first runs every call posted before it.
void WindowThread::RunPostedCalls(HWND window) {
  MSG message;
  while (PeekMessageA(&message, window, kRunPosted, kRunPosted, PM_REMOVE)) {
    std::unique_ptr<std::function<void()>> posted(reinterpret_cast<std::function<void()>*>(message.lParam));
    RunCaught(*posted, nullptr);
  }
}

void WindowThread::After(UINT delayMs, std::function<void()> call) {
  timed_ = std::move(call);
  // Setting a timer with the same id replaces the running one, so a second After restarts the
  // delay as well as replacing the call.
  SetTimer(window_, kAfterTimer, delayMs, nullptr);
}

void WindowThread::CancelAfter() {
  KillTimer(window_, kAfterTimer);
  timed_ = nullptr;
}

LRESULT CALLBACK WindowThread::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<WindowThread*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case kRunCall: {
      auto* request = reinterpret_cast<CallRequest*>(lParam);
      RunPostedCalls(window);
      RunCaught(*request->call, &request->error);
      return 0;
    }
    case kRunPosted: {
      std::unique_ptr<std::function<void()>> posted(reinterpret_cast<std::function<void()>*>(lParam));
      RunCaught(*posted, nullptr);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kAfterTimer && self) {
        KillTimer(window, kAfterTimer);
        std::function<void()> timed = std::move(self->timed_);
        self->timed_ = nullptr;
        if (timed) RunCaught(timed, nullptr);
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void RunOnWorker(const std::function<void()>& work, HWND dialog) {
  WorkerJob job{&work, nullptr};
  UniqueKernelHandle thread(CreateThread(nullptr, 0, &WorkerMain, &job, 0, nullptr));
  if (!thread) {
    // No thread to be had: the work is done here, as it always could be.
    work();
    return;
  }
  bool quit = false;
  WPARAM quitCode = 0;
  HANDLE handles[] = {thread.get()};
  for (;;) {
    // MWMO_INPUTAVAILABLE also wakes for messages already seen but still in the queue, which would
    // otherwise wait for new input.
    DWORD woken = MsgWaitForMultipleObjectsEx(1, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Quitting cannot end the wait, because the worker still uses job and work. The code is kept
      // and the loop goes on.
      if (message.message == WM_QUIT) {
        quit = true;
        quitCode = message.wParam;
        continue;
      }
      if (dialog && IsDialogMessageA(dialog, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  // Returns at once after a normal end. After WAIT_FAILED the worker may still be running, and job
  // must outlive it.
  WaitForSingleObject(thread.get(), INFINITE);
  // Posted before the rethrow, so a quit request survives work that failed.
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace zorbin::app
