// The decoder under each COM apartment a calling thread may be in: it must
// work in all of them and leave the thread's own apartment as it was.
#include <gtest/gtest.h>
#include <windows.h>
// ole2.h needs windows.h first.
#include <ole2.h>

#include <functional>
#include <thread>

#include "platform/images.h"

namespace zv::platform {
namespace {

// A 1 x 1 opaque PNG of (10, 20, 30).
constexpr unsigned char kOnePixel[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0x63, 0xe0, 0x12, 0x91, 0x03, 0x00, 0x00, 0x68, 0x00, 0x3d, 0x6a, 0xf5, 0x70,
    0x5b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

void expect_decodes() {
  auto bitmap = decode_png_premultiplied_bgra(kOnePixel);
  ASSERT_TRUE(bitmap.has_value()) << bitmap.error();
  EXPECT_EQ(bitmap->bgra, (std::vector<uint8_t>{30, 20, 10, 255}));
}

// Runs the body on a thread of its own, so no test leaves COM state behind.
void on_new_thread(const std::function<void()>& body) { std::thread(body).join(); }

APTTYPE apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) ? type : APTTYPE_CURRENT;
}

TEST(DecodePngApartment, ThreadWithoutComIsLeftWithout) {
  on_new_thread([] {
    expect_decodes();
    // Joining the multithreaded apartment works only if the call left its
    // single-threaded one behind.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(hr, S_OK);
    if (SUCCEEDED(hr)) CoUninitialize();
  });
}

TEST(DecodePngApartment, KeepsTheCallersApartment) {
  on_new_thread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    expect_decodes();
    EXPECT_EQ(apartment(), APTTYPE_MTA);
    CoUninitialize();
  });
  on_new_thread([] {
    ASSERT_EQ(OleInitialize(nullptr), S_OK);  // as the UI thread does for drags
    expect_decodes();
    expect_decodes();
    APTTYPE type = apartment();
    EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;
    OleUninitialize();
  });
}

}  // namespace
}  // namespace zv::platform
