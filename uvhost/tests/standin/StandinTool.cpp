// Test-only stand-in for the firmware tools the driver starts from KYRA_ICE
// (Fwtool.exe, Bootkick3.exe, Eetool.exe). Windows only, and never staged:
// window code of a test tool stays here rather than in platform/.
//
// The driver starts the tool without arguments, so it reads its part from
// "<its own path without .exe>.standin", lines key=value:
//   title=Bootkick        the top-level window's title
//   record=PATH           where to append what happened
//   close_ms=N            close the window N ms after the hand-over (default 0)
//   show_after_ms=N       create the window only after N ms (default 0)
//   timeout_ms=N          close anyway N ms after the start (default 20000)
// Record lines: "start time=T", "shown time=T", "copydata tag=N count=N text=TEXT time=T",
// "close time=T"; T in milliseconds since 1970 (the system clock).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT_PTR kTimeoutTimer = 2;

std::map<std::string, std::string> g_settings;
std::string g_record;

long long NowMs() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  return static_cast<long long>((t.QuadPart - 116444736000000000ULL) / 10000ULL);
}

void Record(const std::string& line) {
  if (g_record.empty())
    return;
  std::ofstream out(g_record, std::ios::app | std::ios::binary);
  out << line << " time=" << NowMs() << "\n";
}

unsigned Setting(const char* key, unsigned fallback) {
  auto it = g_settings.find(key);
  return it == g_settings.end() ? fallback : static_cast<unsigned>(std::stoul(it->second));
}

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_COPYDATA: {
    auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::string text;
    if (data->lpData && data->cbData) {
      const char* bytes = static_cast<const char*>(data->lpData);
      text.assign(bytes, strnlen(bytes, data->cbData));
    }
    Record("copydata tag=" + std::to_string(data->dwData) +
           " count=" + std::to_string(data->cbData) + " text=" + text);
    SetTimer(window, kCloseTimer, Setting("close_ms", 0), nullptr);
    return TRUE;
  }
  case WM_TIMER:
    if (wParam == kCloseTimer || wParam == kTimeoutTimer) {
      // Recorded before the window goes, so that whoever waits for it has
      // the line once the window is gone.
      Record(wParam == kCloseTimer ? "closing" : "timeout");
      KillTimer(window, kCloseTimer);
      KillTimer(window, kTimeoutTimer);
      DestroyWindow(window);
    }
    return 0;
  case WM_DESTROY:
    Record("close");
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void ReadSettings() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring file = path;
  size_t dot = file.find_last_of(L'.');
  file = file.substr(0, dot) + L".standin";
  std::ifstream in(file.c_str());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    size_t eq = line.find('=');
    if (eq != std::string::npos)
      g_settings[line.substr(0, eq)] = line.substr(eq + 1);
  }
  g_record = g_settings["record"];
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  ReadSettings();
  Record("start");
  Sleep(Setting("show_after_ms", 0));
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = instance;
  wc.lpszClassName = L"ProbexStandinTool";
  RegisterClassW(&wc);
  std::string title = g_settings.count("title") ? g_settings["title"] : "Bootkick";
  std::wstring wide(title.begin(), title.end());
  HWND window =
      CreateWindowExW(0, wc.lpszClassName, wide.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 240, 120, nullptr, nullptr, instance, nullptr);
  if (!window) {
    Record("no window");
    return 1;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  Record(IsWindowVisible(window) ? "shown" : "not shown");
  SetTimer(window, kTimeoutTimer, Setting("timeout_ms", 20000), nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
