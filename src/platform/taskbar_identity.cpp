#include "platform/taskbar_identity.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tarkvel {

#ifdef Q_OS_WIN
void set_taskbar_identity(const QString& app_id) {
  // Looked up at run time: older systems lack the export.
  HMODULE shell32 = GetModuleHandleW(L"Shell32.dll");
  if (shell32 == nullptr) {
    return;
  }
  using SetAppIdFn = HRESULT(WINAPI*)(PCWSTR);
  const auto set_app_id =
      reinterpret_cast<SetAppIdFn>(GetProcAddress(shell32, "SetCurrentProcessExplicitAppUserModelID"));
  if (set_app_id != nullptr) {
    set_app_id(reinterpret_cast<PCWSTR>(app_id.utf16()));
  }
}
#else
// X11 and Wayland group windows by their class / desktop file, not by a
// per-process identity.
void set_taskbar_identity(const QString& /*app_id*/) {}
#endif

}  // namespace tarkvel
