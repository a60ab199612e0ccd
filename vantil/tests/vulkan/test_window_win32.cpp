// Test windows on Windows: plain Win32 windows, grabbed from the screen
// through GDI and written as BMP files.
#include "test_window.h"

#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX // the C++ library may have set it
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "gpu_test_support.h"

namespace vantil::test {
namespace {

const wchar_t* const WindowClassName = L"vantil test window";

// Handles the messages the window system sends while the test changes the
// window; nothing draws into it but the swap chain.
void pumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) {
        return 1; // the swap chain fills the client area
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The outer size of a window whose client area is width x height.
SIZE outerSize(uint32_t width, uint32_t height) {
    RECT rect {0, 0, LONG(width), LONG(height)};
    AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return SIZE {rect.right - rect.left, rect.bottom - rect.top};
}

// Writes 24-bit RGB rows, top to bottom, as a BMP file.
void writeBmp(const std::string& path, const TestImage& image) {
    const uint32_t rowSize = (image.width * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowSize * image.height;
    BITMAPFILEHEADER file {};
    file.bfType = 0x4D42; // "BM"
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + pixelBytes;
    BITMAPINFOHEADER info {};
    info.biSize = sizeof(info);
    info.biWidth = LONG(image.width);
    info.biHeight = -LONG(image.height); // top-down rows
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = pixelBytes;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    std::vector<uint8_t> row(rowSize, 0);
    for (uint32_t y = 0; y < image.height; y++) {
        for (uint32_t x = 0; x < image.width; x++) {
            const auto pixel = image.at(x, y);
            row[x * 3 + 0] = pixel[2];
            row[x * 3 + 1] = pixel[1];
            row[x * 3 + 2] = pixel[0];
        }
        out.write(reinterpret_cast<const char*>(row.data()), rowSize);
    }
}

class Win32TestWindow : public TestWindow {
public:
    explicit Win32TestWindow(HWND window) : window_(window) {}
    ~Win32TestWindow() override {
        DestroyWindow(window_);
        pumpMessages();
    }

    RenderWindow renderWindow() const override {
        RenderWindow renderWindow;
        renderWindow.window = uint64_t(reinterpret_cast<uintptr_t>(window_));
        return renderWindow;
    }
    void resize(uint32_t width, uint32_t height) override {
        const SIZE size = outerSize(width, height);
        SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        pumpMessages();
    }
    void hide() override {
        ShowWindow(window_, SW_HIDE);
        pumpMessages();
    }
    void show() override {
        ShowWindow(window_, SW_SHOW);
        pumpMessages();
    }

    // Copies the client area from the screen (where the presented frames
    // are), not from the window's own drawing surface, which holds only what
    // GDI drew. Under Wine the frames reach the X server through the Vulkan
    // driver's own connection, which may lag behind: while the client area is
    // still all black (nothing presented has arrived; no test presents pure
    // black) the grab is taken again, for at most two seconds.
    TestImage grab(const std::string& name) override {
        TestImage image = grabOnce();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (allBlack(image) && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            image = grabOnce();
        }
        writeBmp(outputPath(name + ".bmp"), image);
        return image;
    }

private:
    static bool allBlack(const TestImage& image) {
        return std::all_of(image.rgb.begin(), image.rgb.end(), [](uint8_t value) { return value == 0; });
    }

    TestImage grabOnce() {
        pumpMessages();
        TestImage image;
        RECT client {};
        GetClientRect(window_, &client);
        POINT origin {0, 0};
        ClientToScreen(window_, &origin);
        image.width = uint32_t(client.right);
        image.height = uint32_t(client.bottom);
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = LONG(image.width);
        info.bmiHeader.biHeight = -LONG(image.height);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        EXPECT_NE(bitmap, nullptr) << "CreateDIBSection failed";
        if (bitmap != nullptr) {
            HGDIOBJ previous = SelectObject(memory, bitmap);
            EXPECT_TRUE(BitBlt(memory, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY)) << "BitBlt failed";
            GdiFlush();
            image.rgb.resize(size_t(image.width) * image.height * 3);
            const auto* bgra = static_cast<const uint8_t*>(bits);
            for (size_t i = 0; i < size_t(image.width) * image.height; i++) {
                image.rgb[i * 3 + 0] = bgra[i * 4 + 2];
                image.rgb[i * 3 + 1] = bgra[i * 4 + 1];
                image.rgb[i * 3 + 2] = bgra[i * 4 + 0];
            }
            SelectObject(memory, previous);
            DeleteObject(bitmap);
        }
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return image;
    }

    HWND window_;
};

} // namespace

std::unique_ptr<TestWindow> TestWindow::open(const char* title, uint32_t width, uint32_t height, std::string&) {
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
        return nullptr;
    }
    const SIZE size = outerSize(width, height);
    std::wstring wideTitle(title, title + strlen(title));
    HWND window = CreateWindowExW(0, WindowClassName, wideTitle.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, size.cx, size.cy, nullptr, nullptr,
        GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        ADD_FAILURE() << "CreateWindowExW failed with error " << GetLastError();
        return nullptr;
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    pumpMessages();
    return std::make_unique<Win32TestWindow>(window);
}

} // namespace vantil::test
