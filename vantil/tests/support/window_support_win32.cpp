// Test windows on Windows: plain Win32 windows without decorations (so any
// client size is allowed), grabbed from the screen through GDI. Windows keeps
// no off-screen content for a covered window, so the windows of one process
// are placed side by side, and the tests that open windows take the screen
// one at a time (a ctest resource lock). Under Wine each window is an X
// window on the test run's display, and a swap chain presents into an X
// window of its own inside it; the test run's Wine prefix keeps no
// client-side copy of GDI drawing, which Wine painted over those frames
// when it handled an exposure of the window (scripts/test-windows.sh).
#include "window_support.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace vantil::test {

namespace {

const wchar_t* const WindowClassName = L"vantil test window";

// Handles the messages the window system sends while a test changes the
// window; nothing draws into it but the swap chain.
void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Handles the pending messages, then reads a pixel of the screen. Under Wine
// that read is a round trip to the X server, which has then applied every
// change made to the window before the Vulkan driver, on its own connection,
// asks for the window's size; on Windows it costs nothing.
void settle() {
    pumpMessages();
    HDC screen = GetDC(nullptr);
    GetPixel(screen, 0, 0);
    ReleaseDC(nullptr, screen);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
        return 1; // the swap chain fills the client area
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A place for a new window beside the ones opened before it, on a new row
// when the screen's width is used up.
POINT nextPlace(uint32_t width, uint32_t height) {
    static LONG x = 0;
    static LONG y = 0;
    static LONG rowHeight = 0;
    const LONG gap = 8;
    if (x > 0 && x + LONG(width) > GetSystemMetrics(SM_CXSCREEN)) {
        x = 0;
        y += rowHeight + gap;
        rowHeight = 0;
    }
    if (y + LONG(height) > GetSystemMetrics(SM_CYSCREEN)) {
        y = 0;
    }
    const POINT place {x, y};
    x += LONG(width) + gap;
    rowHeight = std::max(rowHeight, LONG(height));
    return place;
}

HWND handleOf(const RenderWindow& window) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(window.window));
}

RECT clientRect(const RenderWindow& window) {
    RECT client {};
    if (window.window != 0) {
        GetClientRect(handleOf(window), &client);
    }
    return client;
}

} // namespace

// The client area as the screen shows it (where presented frames are), not
// the window's own drawing surface, which holds only what GDI drew.
Image grabWindowFromScreen(std::uintptr_t handle) {
    const HWND window = reinterpret_cast<HWND>(handle);
    pumpMessages();
    RECT client {};
    GetClientRect(window, &client);
    POINT origin {0, 0};
    ClientToScreen(window, &origin);
    if (client.right <= 0 || client.bottom <= 0) {
        ADD_FAILURE() << "the window has no size to grab";
        return {};
    }
    // What lies beyond the screen cannot be read from it, and Wine reads a
    // client area that reaches beyond the screen as black whole (a 1600 x
    // 900 window on a 1280 x 720 screen grabbed black in every pixel).
    const RECT desktop {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
        GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
        GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    if (origin.x < desktop.left || origin.y < desktop.top || origin.x + client.right > desktop.right ||
        origin.y + client.bottom > desktop.bottom) {
        ADD_FAILURE() << "the window's client area (" << client.right << " x " << client.bottom << " at " << origin.x << ", " << origin.y
                      << ") reaches beyond the screen (" << desktop.right - desktop.left << " x " << desktop.bottom - desktop.top
                      << "), where a grab cannot read it (scripts/test-windows.sh gives the run a 1920 x 1080 screen)";
        return {};
    }
    Image image(uint32_t(client.right), uint32_t(client.bottom));
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) {
        ADD_FAILURE() << "CreateDIBSection failed";
        image = {};
    } else {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        if (!BitBlt(memory, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY)) {
            ADD_FAILURE() << "BitBlt failed";
        }
        GdiFlush();
        const auto* bgra = static_cast<const uint8_t*>(bits);
        for (uint32_t y = 0; y < image.height; y++) {
            for (uint32_t x = 0; x < image.width; x++) {
                const uint8_t* pixel = bgra + (size_t(y) * image.width + x) * 4;
                image.set(x, y, {pixel[2], pixel[1], pixel[0], 255});
            }
        }
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

namespace {

Image grabScreen(HWND window) {
    return grabWindowFromScreen(reinterpret_cast<std::uintptr_t>(window));
}

bool allBlack(const Image& image) {
    for (uint32_t y = 0; y < image.height; y++) {
        for (uint32_t x = 0; x < image.width; x++) {
            if (image.rgb(x, y) != std::array<uint8_t, 3> {0, 0, 0}) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool TestWindow::displayAvailable() {
    return true; // Windows always has a desktop (Wine's on the test run's display)
}

// Windows reports no change of a window's content to its owner.
struct TestWindow::ContentWatch {};

TestWindow::TestWindow(uint32_t width, uint32_t height, const std::string& title) {
    static const ATOM windowClass = [] {
        WNDCLASSEXW description {};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = windowProcedure;
        description.hInstance = GetModuleHandleW(nullptr);
        description.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        description.lpszClassName = WindowClassName;
        return RegisterClassExW(&description);
    }();
    if (windowClass == 0) {
        ADD_FAILURE() << "RegisterClassExW failed with error " << GetLastError();
        return;
    }
    // The entries that do not take the screen in turn run beside each other
    // and beside one that does: a window of theirs covers the other's, and a
    // grab reads the screen. ctest marks them (talvex_register_tests).
    if (std::getenv("TALVEX_TEST_NO_WINDOWS") != nullptr) {
        ADD_FAILURE() << "a test of an entry that does not take the screen opened the window \"" << title
                      << "\": name its suite in the program's WINDOW_SUITES (talvex_tests)";
    }
    const POINT place = nextPlace(width, height);
    const std::wstring wideTitle(title.begin(), title.end()); // titles of tests are ASCII
    HWND created = CreateWindowExW(0, WindowClassName, wideTitle.c_str(), WS_POPUP, place.x, place.y, LONG(width), LONG(height), nullptr,
        nullptr, GetModuleHandleW(nullptr), nullptr);
    if (created == nullptr) {
        ADD_FAILURE() << "CreateWindowExW failed with error " << GetLastError();
        return;
    }
    ShowWindow(created, SW_SHOW);
    UpdateWindow(created);
    settle();
    native.window = uint64_t(reinterpret_cast<uintptr_t>(created));
}

TestWindow::~TestWindow() {
    if (native.window != 0) {
        DestroyWindow(handleOf(native));
        pumpMessages();
    }
}

uint32_t TestWindow::width() const {
    return uint32_t(clientRect(native).right);
}

uint32_t TestWindow::height() const {
    return uint32_t(clientRect(native).bottom);
}

void TestWindow::resize(uint32_t newWidth, uint32_t newHeight) {
    if (native.window != 0) {
        SetWindowPos(handleOf(native), nullptr, 0, 0, LONG(newWidth), LONG(newHeight), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        settle();
    }
}

void TestWindow::hide() {
    if (native.window != 0) {
        ShowWindow(handleOf(native), SW_HIDE);
        settle();
    }
}

void TestWindow::show() {
    if (native.window != 0) {
        ShowWindow(handleOf(native), SW_SHOW);
        settle();
    }
}

Image TestWindow::grab() const {
    if (native.window == 0) {
        ADD_FAILURE() << "grab of a window that is not open";
        return {};
    }
    return grabScreen(handleOf(native));
}

// Under Wine the frames reach the X server through the Vulkan driver's own
// connection, which may lag behind the presentation: while the client area
// is still all black (nothing presented has arrived; no test presents pure
// black) the grab is taken again, for at most twenty seconds: on a loaded
// machine (a CI run at a load of 22 on 8 cores) five were once not enough.
// A grab that is not all black can still be partly old (a CI run once saw a
// resized window black but for one stray corner), and a frame lost before
// the window was shown leaves it black: tests that know the picture they
// wait for say so through `unreported` and present it again while waiting.
Image TestWindow::grabPresented(const Unreported& unreported) const {
    const auto now = std::chrono::steady_clock::now();
    if (unreported.accept) {
        return grabUntil(unreported.accept, unreported.presentAgain, now + std::chrono::seconds(60));
    }
    return grabUntil([](const Image& image) { return !allBlack(image); }, unreported.presentAgain, now + std::chrono::seconds(20));
}

Image TestWindow::grabUntil(const std::function<bool(const Image&)>& accept, const std::function<void()>& presentAgain,
    std::chrono::steady_clock::time_point giveUp) const {
    Image image = grab();
    while (!image.empty() && !accept(image) && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (presentAgain) {
            presentAgain();
        }
        image = grab();
    }
    return image;
}

} // namespace vantil::test
