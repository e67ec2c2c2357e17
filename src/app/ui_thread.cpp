#include "app/ui_thread.h"

#include <exception>

#include "app/dialog.h"
#include "app/win_handles.h"

namespace zorbin::app {

namespace {

constexpr const char* kClassName = "zorbin.UiThread";
constexpr UINT kRunCall = WM_APP + 1;

// One call handed to the window's thread; what it threw goes back with it.
struct CallRequest {
  const std::function<void()>* call;
  std::exception_ptr error;
};

struct WorkerJob {
  const std::function<void()>* work;
  std::exception_ptr error;
};

DWORD WINAPI WorkerMain(LPVOID parameter) {
  auto* job = static_cast<WorkerJob*>(parameter);
  try {
    (*job->work)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return 0;
}

}  // namespace

UiThread::UiThread() : threadId_(GetCurrentThreadId()) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &UiThread::WindowProc;
  windowClass.hInstance = ResourceModule();
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);  // fails harmlessly once it is registered
  window_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ResourceModule(), nullptr);
}

UiThread::~UiThread() {
  if (window_) DestroyWindow(window_);
}

void UiThread::Call(const std::function<void()>& call) const {
  if (GetCurrentThreadId() == threadId_ || window_ == nullptr) {
    call();
    return;
  }
  CallRequest request{&call, nullptr};
  SendMessageA(window_, kRunCall, 0, reinterpret_cast<LPARAM>(&request));
  if (request.error) std::rethrow_exception(request.error);
}

LRESULT CALLBACK UiThread::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunCall) return DefWindowProcA(window, message, wParam, lParam);
  auto* request = reinterpret_cast<CallRequest*>(lParam);
  // Nothing may unwind through the system's window procedures.
  try {
    (*request->call)();
  } catch (...) {
    request->error = std::current_exception();
  }
  return 0;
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
    DWORD woken = MsgWaitForMultipleObjectsEx(1, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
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
  WaitForSingleObject(thread.get(), INFINITE);
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace zorbin::app
