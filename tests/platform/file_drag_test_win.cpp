// The steps of a file drag with real files, real windows and the system's
// shell and imaging calls. Everything that touches OLE runs on one thread
// of its own, the tests' stand-in for the UI thread, so the test program's
// main thread keeps its COM state. Wine has no data object for shell items,
// so there a drag stops quietly after the shell item array.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "config/assets.h"
#include "platform/file_drag.h"
#include "platform/file_drag_win.h"
#include "platform/files.h"
#include "platform/images.h"
#include "test_support.h"

namespace zv::platform::file_drag {
namespace {

// Runs `body` on the one drag thread and waits for it.
void on_drag_thread(const std::function<void()>& body) {
  struct Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> work;
  };
  static Queue* queue = [] {
    auto* q = new Queue;
    std::thread([q] {
      for (;;) {
        std::function<void()> next;
        {
          std::unique_lock guard(q->lock);
          q->changed.wait(guard, [&] { return !q->work.empty(); });
          next = std::move(q->work.front());
          q->work.pop_front();
        }
        next();
      }
    }).detach();
    return q;
  }();
  std::mutex done_lock;
  std::condition_variable done_changed;
  bool done = false;
  {
    std::lock_guard guard(queue->lock);
    queue->work.push_back([&] {
      body();
      std::lock_guard g(done_lock);
      done = true;
      done_changed.notify_all();
    });
  }
  queue->changed.notify_all();
  std::unique_lock guard(done_lock);
  ASSERT_TRUE(done_changed.wait_for(guard, std::chrono::seconds(120), [&] { return done; }))
      << "the drag thread did not finish";
}

std::wstring wide(std::string_view text) {
  std::u16string s = utf8_to_utf16(text);
  return std::wstring(s.begin(), s.end());
}

std::string narrow(std::wstring_view text) {
  return utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// A hidden top-level window of the calling thread.
class TestWindow {
 public:
  TestWindow()
      : hwnd_(CreateWindowExW(0, L"STATIC", L"drag source", WS_POPUP, 0, 0, 64, 64, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr)) {}
  ~TestWindow() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_;
};

std::string make_file(const test::ScratchDir& dir, std::string_view name) {
  const std::string path = dir.file(name);
  std::ofstream(test::fs_path(path), std::ios::binary) << "content";
  return path;
}

TEST(FileDragWin, PreparesARealFileUpToTheShellItems) {
  test::ScratchDir dir;
  const std::string path = make_file(dir, "a long name with spaces.pdf");
  on_drag_thread([&] {
    TestWindow window;
    ASSERT_NE(window.get(), nullptr);
    Prepared prepared = prepare(window.get(), path);
    EXPECT_GE(prepared.reached, Step::item_array);
    EXPECT_EQ(prepared.canonical_path, final_path(path).value_or("<none>"));
    EXPECT_FALSE(prepared.canonical_path.starts_with("\\\\?\\")) << prepared.canonical_path;
    EXPECT_EQ(prepared.data.Get() != nullptr, prepared.reached == Step::data_object);
  });
}

TEST(FileDragWin, StopsAtTheFirstMissingPiece) {
  test::ScratchDir dir;
  const std::string path = make_file(dir, "file.txt");
  on_drag_thread([&] {
    EXPECT_EQ(prepare(nullptr, path).reached, Step::none);
    TestWindow window;
    Prepared missing = prepare(window.get(), dir.file("missing.txt"));
    EXPECT_EQ(missing.reached, Step::ole);
    EXPECT_TRUE(missing.canonical_path.empty());
    EXPECT_TRUE(ole_ready());
    EXPECT_TRUE(ole_ready()) << "the remembered outcome";
  });
}

// The short (8.3) form and a link both reach the drag as the file's own
// full path.
TEST(FileDragWin, CanonicalPathOfShortNamesAndLinks) {
  test::ScratchDir dir;
  const std::string path = make_file(dir, "a rather long file name.document");
  const std::string canonical = final_path(path).value_or("<none>");
  std::vector<std::string> aliases;
  std::wstring short_form(MAX_PATH, L'\0');
  DWORD n = GetShortPathNameW(wide(path).c_str(), short_form.data(), MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    short_form.resize(n);
    if (narrow(short_form) != path) aliases.push_back(narrow(short_form));
  }
  const std::string link = dir.file("link.document");
  if (CreateSymbolicLinkW(wide(link).c_str(), wide(path).c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      is_regular_file(link)) {  // Wine reports success but makes no usable link
    aliases.push_back(link);
  }
  if (aliases.empty()) GTEST_SKIP() << "neither short names nor links here";
  on_drag_thread([&] {
    TestWindow window;
    for (const std::string& alias : aliases) {
      SCOPED_TRACE(alias);
      Prepared prepared = prepare(window.get(), alias);
      EXPECT_GE(prepared.reached, Step::canonical_path);
      EXPECT_EQ(prepared.canonical_path, canonical);
    }
  });
}

TEST(FileDragWin, DragThatCannotStartReturnsQuietly) {
  test::ScratchDir dir;
  const std::string path = make_file(dir, "file.txt");
  on_drag_thread([&] {
    TestWindow window;
    start_file_drag(nullptr, path, config::drag_preview_png());
    start_file_drag(window.get(), dir.file("missing.txt"), config::drag_preview_png());
    start_file_drag(window.get(), path, std::span<const unsigned char>());
    if (prepare(window.get(), path).reached != Step::data_object) {
      start_file_drag(window.get(), path, config::drag_preview_png());
    }
  });
}

TEST(FileDragWin, DropSourceFollowsEscapeAndTheLeftButton) {
  ComPtr<IDropSource> source = make_drop_source();
  ASSERT_TRUE(source);
  struct Case {
    BOOL escape;
    DWORD keys;
    HRESULT answer;
  };
  const Case cases[] = {
      {TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
      {TRUE, 0, DRAGDROP_S_CANCEL},
      {FALSE, 0, DRAGDROP_S_DROP},
      {FALSE, MK_RBUTTON, DRAGDROP_S_DROP},
      {FALSE, MK_LBUTTON, S_OK},
      {FALSE, MK_LBUTTON | MK_SHIFT | MK_CONTROL, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.escape << " " << c.keys);
    EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.answer);
  }
  for (DWORD effect : {DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_MOVE}) {
    EXPECT_EQ(source->GiveFeedback(effect), DRAGDROP_S_USEDEFAULTCURSORS);
  }
}

TEST(FileDragWin, DropSourceCountsItsReferencesFromOne) {
  ComPtr<IDropSource> source = make_drop_source();
  ASSERT_TRUE(source);
  EXPECT_EQ(source->AddRef(), 2u);
  EXPECT_EQ(source->Release(), 1u);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown->Release(), 1u);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(source->QueryInterface(IID_IDataObject, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST(FileDragWin, DragBitmapHoldsTheDecodedPicture) {
  const auto png = config::drag_preview_png();
  auto decoded = decode_png_premultiplied_bgra(png);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  HBITMAP bitmap = make_drag_bitmap(png);
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
  EXPECT_EQ(info.bmWidth, 32);
  EXPECT_EQ(info.bmHeight, 32);
  EXPECT_EQ(info.bmPlanes, 1);
  EXPECT_EQ(info.bmBitsPixel, 32);
  std::vector<uint8_t> bits(32 * 32 * 4);
  EXPECT_EQ(GetBitmapBits(bitmap, static_cast<LONG>(bits.size()), bits.data()),
            static_cast<LONG>(bits.size()));
  EXPECT_EQ(bits, decoded->bgra);

  SHDRAGIMAGE image = describe_drag_image(bitmap);
  EXPECT_EQ(image.sizeDragImage.cx, 32);
  EXPECT_EQ(image.sizeDragImage.cy, 32);
  EXPECT_EQ(image.ptOffset.x, 0);
  EXPECT_EQ(image.ptOffset.y, 0);
  EXPECT_EQ(image.hbmpDragImage, bitmap);
  EXPECT_EQ(image.crColorKey, 0u);
  DeleteObject(bitmap);

  const unsigned char not_png[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  EXPECT_EQ(make_drag_bitmap(not_png), nullptr);
}

TEST(FileDragWin, DragImageSizeFallsBackWhenTheBitmapCannotBeRead) {
  SHDRAGIMAGE image = describe_drag_image(nullptr);
  EXPECT_EQ(image.sizeDragImage.cx, 128);
  EXPECT_EQ(image.sizeDragImage.cy, 128);
  EXPECT_EQ(image.ptOffset.x, 0);
  EXPECT_EQ(image.ptOffset.y, 0);
}

}  // namespace
}  // namespace zv::platform::file_drag
