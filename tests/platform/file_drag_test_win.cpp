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
#include "import_hook_win.h"
#include "platform/file_drag.h"
#include "platform/file_drag_win.h"
#include "platform/files.h"
#include "platform/images.h"
#include "test_support.h"

namespace zv::platform::file_drag {
namespace {

// Runs `body` on the one drag thread and waits for it.
void on_drag_thread(const std::function<void()>& body) {
  // Work shared between callers and the single worker thread. The lock guards the deque, and
  // changed wakes the worker when a job is pushed.
  struct Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> work;
  };
  // The static initializer runs once, on the first call. It starts the one worker thread and
  // detaches it, and the queue is never freed, so every later job from every test runs on that
  // same thread.
  static Queue* queue = [] {
    auto* q = new Queue;
    std::thread([q] {
      for (;;) {
        std::function<void()> next;
        {
          std::unique_lock guard(q->lock);
          // The predicate wait handles spurious wakeups. Jobs run in the order they were pushed.
          q->changed.wait(guard, [&] { return !q->work.empty(); });
          next = std::move(q->work.front());
          q->work.pop_front();
        }
        // The job runs after the lock is released, so other callers can push work while it is
        // running.
        next();
      }
    }).detach();
    return q;
  }();
  // These live on the caller's stack. The job captures them by reference, and the wait below keeps
  // them alive until the job sets done.
  std::mutex done_lock;
  std::condition_variable done_changed;
  bool done = false;
  {
    std::lock_guard guard(queue->lock);
    queue->work.push_back([&] {
      // A fatal assertion inside body only returns from body, so done is still set and the caller
      // never waits for the full timeout.
      body();
      std::lock_guard g(done_lock);
      done = true;
      done_changed.notify_all();
    });
  }
  queue->changed.notify_all();
  std::unique_lock guard(done_lock);
  // The wait gives up after 120 seconds. Because this is ASSERT_TRUE, only on_drag_thread returns
  // early, not the whole test.
  ASSERT_TRUE(done_changed.wait_for(guard, std::chrono::seconds(120), [&] { return done; }))
      << "the drag thread did not finish";
}

// Converts UTF-8 to UTF-16 and copies the code units into a wstring. This relies on wchar_t being
// 16 bits, as it is on Windows.
std::wstring wide(std::string_view text) {
  std::u16string s = utf8_to_utf16(text);
  return std::wstring(s.begin(), s.end());
}

// Reinterprets the wchar_t buffer as char16_t, which is the same size on Windows, and converts it
// to UTF-8.
std::string narrow(std::wstring_view text) {
  return utf16_to_utf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// A hidden top-level window of the calling thread.
class TestWindow {
 public:
  // Uses the predefined STATIC class, so no class has to be registered. WS_POPUP without
  // WS_VISIBLE keeps the 64x64 window hidden. The window belongs to the thread that creates it,
  // which is why the tests build it inside on_drag_thread.
  TestWindow()
      : hwnd_(CreateWindowExW(0, L"STATIC", L"drag source", WS_POPUP, 0, 0, 64, 64, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr)) {}
  // DestroyWindow only works on the creating thread, so the destructor also runs on the drag
  // thread, when the lambda ends.
  ~TestWindow() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  }
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_;
};

// Writes the seven bytes "content" in binary mode, so the file exists for the drag, and returns
// its path.
std::string make_file(const test::ScratchDir& dir, std::string_view name) {
  const std::string path = dir.file(name);
  std::ofstream(test::fs_path(path), std::ios::binary) << "content";
  return path;
}

// The test needs at least the shell item array. The data object is present only where the system
// provides one.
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
    // data is set exactly when prepare reached its last step, and is null whenever it stopped
    // earlier.
    EXPECT_EQ(prepared.data.Get() != nullptr, prepared.reached == Step::data_object);
  });
}

TEST(FileDragWin, StopsAtTheFirstMissingPiece) {
  test::ScratchDir dir;
  const std::string path = make_file(dir, "file.txt");
  on_drag_thread([&] {
    // A null window stops prepare before any step is taken.
    EXPECT_EQ(prepare(nullptr, path).reached, Step::none);
    TestWindow window;
    Prepared missing = prepare(window.get(), dir.file("missing.txt"));
    // With a real window, OLE is set up, but a missing file stops prepare at the canonical path,
    // which stays empty.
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
  // The buffer holds MAX_PATH wide characters. On success, GetShortPathNameW returns the length
  // without the terminator. It returns the needed size if the buffer is too small, and 0 on
  // failure, so only 0 < n < MAX_PATH means the short form fit.
  std::wstring short_form(MAX_PATH, L'\0');
  DWORD n = GetShortPathNameW(wide(path).c_str(), short_form.data(), MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    short_form.resize(n);
    // Where short names are off, the short form equals the long path, so it is not counted as an
    // alias.
    if (narrow(short_form) != path) aliases.push_back(narrow(short_form));
  }
  const std::string link = dir.file("link.document");
  // The flag allows the link to be made without elevation where the system permits it.
  // is_regular_file follows the link, so it checks that the link really points to the file.
  if (CreateSymbolicLinkW(wide(link).c_str(), wide(path).c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      is_regular_file(link)) {  // Wine reports success but makes no usable link
    aliases.push_back(link);
  }
  // The test is skipped before any drag-thread work when there is no alias to try.
  if (aliases.empty()) GTEST_SKIP() << "neither short names nor links here";
  on_drag_thread([&] {
    TestWindow window;
    for (const std::string& alias : aliases) {
      SCOPED_TRACE(alias);
      Prepared prepared = prepare(window.get(), alias);
      // An alias only needs to get as far as the canonical path, and that path must equal the real
      // file's own.
      EXPECT_GE(prepared.reached, Step::canonical_path);
      EXPECT_EQ(prepared.canonical_path, canonical);
    }
  });
}

// Each call must return without hanging or crashing: a null window, a missing file, an empty
// image, and finally a real drag.
TEST(FileDragWin, DragThatCannotStartReturnsQuietly) {
  test::ScratchDir dir;
  const std::string path = make_file(dir, "file.txt");
  on_drag_thread([&] {
    TestWindow window;
    start_file_drag(nullptr, path, config::drag_preview_png());
    start_file_drag(window.get(), dir.file("missing.txt"), config::drag_preview_png());
    start_file_drag(window.get(), path, std::span<const unsigned char>());
    // The full drag with an image runs only where prepare stops before the data object, so
    // DoDragDrop is not reached in this test.
    if (prepare(window.get(), path).reached != Step::data_object) {
      start_file_drag(window.get(), path, config::drag_preview_png());
    }
  });
}

// A COM object of one interface beside IUnknown, counted from 1; the
// counting is all that the stand-ins below share.
template <class Interface>
class TestObject : public Interface {
 public:
  // iid_ is the one interface, besides IUnknown, that QueryInterface answers.
  explicit TestObject(REFIID iid) : iid_(iid) {}
  virtual ~TestObject() = default;
  // Both accepted IDs return the same pointer cast to Interface*, with AddRef called. On failure,
  // out is set to null as COM requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The Interlocked calls keep the count atomic even when the system calls in from another thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&count_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&count_);
    // The object deletes itself at zero. The virtual destructor makes deleting a derived object
    // through this base correct.
    if (left == 0) delete this;
    return left;
  }

 private:
  IID iid_;
  // The count starts at 1, so whoever calls new owns one reference and must release it, as
  // fake_create_instance does.
  LONG count_ = 1;
};

// What the drag gave to the system, in the order it happened.
struct DragRecord {
  // The names of the calls that reached the fakes, in the order they arrived. The test compares
  // this list to the expected order.
  std::vector<std::string> events;
  std::string listed_path;  // the one item given to the shell item array
  // The count given to SHCreateShellItemArrayFromIDLists. The test expects exactly 1.
  UINT listed_count = 0;
  bool bound_as_data_object = false;   // BindToHandler(null, BHID_DataObject, IID_IDataObject)
  // Raw pointers, used only to compare identity, never to own or release. The data object's single
  // reference goes to the code under test.
  IDataObject* data_object = nullptr;  // the one BindToHandler handed out
  IDataObject* dragged = nullptr;      // what DoDragDrop got
  bool had_drop_source = false;
  DWORD allowed_effects = 0;
  IDataObject* image_target = nullptr;  // InitializeFromBitmap's data object
  SIZE image_size{};
  POINT image_offset{};
  // It starts at 1, so a recorded 0 proves InitializeFromBitmap really wrote the key.
  COLORREF image_key = 1;
  BITMAP image_bitmap{};
  // Filled only when GetObjectW could describe the bitmap. Its size is bmWidthBytes times
  // bmHeight.
  std::vector<uint8_t> image_bits;
};
// The fakes are plain functions with the system's signatures, so they reach the record through
// this global. It is set only while the hook test runs.
DragRecord* drag_record = nullptr;

// Offers no formats at all. The test cares only that this exact object is the one that is dragged
// and gets the image.
class RecordingDataObject final : public TestObject<IDataObject> {
 public:
  RecordingDataObject() : TestObject(IID_IDataObject) {}
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
  // Clears ptd, as the interface requires, even though the call is not supported.
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out != nullptr) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  // Accepts any data and frees the medium when asked to take ownership, so every SetData on it
  // succeeds.
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM* medium, BOOL release) override {
    if (release && medium != nullptr) ReleaseStgMedium(medium);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
};

class TestItemArray final : public TestObject<IShellItemArray> {
 public:
  TestItemArray() : TestObject(IID_IShellItemArray) {}
  // Records whether the bind was exactly a null context with BHID_DataObject and IID_IDataObject.
  // It hands out a new RecordingDataObject whatever was asked, and that object's initial reference
  // goes to the caller.
  HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx* context, REFGUID handler, REFIID riid,
                                          void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    drag_record->events.push_back("BindToHandler");
    drag_record->bound_as_data_object = context == nullptr &&
                                        IsEqualGUID(handler, BHID_DataObject) &&
                                        IsEqualIID(riid, IID_IDataObject);
    auto* data = new RecordingDataObject;
    drag_record->data_object = data;
    *out = static_cast<IDataObject*>(data);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY, REFIID,
                                                       void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF*) override {
    return E_NOTIMPL;
  }
  // The array always reports one item, to match the single file.
  HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
    if (count != nullptr) *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetItemAt(DWORD, IShellItem** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE EnumItems(IEnumShellItems** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
};

// Keeps what the system's drag-image helper was asked, then deletes the
// bitmap that it took over.
class RecordingDragSourceHelper final : public TestObject<IDragSourceHelper> {
 public:
  RecordingDragSourceHelper() : TestObject(IID_IDragSourceHelper) {}
  // The data pointer is recorded before the null check, so even a null image still shows which
  // object it was meant for.
  HRESULT STDMETHODCALLTYPE InitializeFromBitmap(SHDRAGIMAGE* image, IDataObject* data) override {
    drag_record->events.push_back("InitializeFromBitmap");
    drag_record->image_target = data;
    if (image == nullptr) return E_INVALIDARG;
    drag_record->image_size = image->sizeDragImage;
    drag_record->image_offset = image->ptOffset;
    drag_record->image_key = image->crColorKey;
    if (GetObjectW(image->hbmpDragImage, sizeof(BITMAP), &drag_record->image_bitmap) != 0) {
      const BITMAP& info = drag_record->image_bitmap;
      // For a 32x32 bitmap at 32 bits per pixel, a row is 128 bytes, so 128 * 32 = 4096 bytes are
      // copied.
      drag_record->image_bits.resize(static_cast<size_t>(info.bmWidthBytes) * info.bmHeight);
      GetBitmapBits(image->hbmpDragImage, static_cast<LONG>(drag_record->image_bits.size()),
                    drag_record->image_bits.data());
    }
    // The pixels are copied before the bitmap is deleted, as the class comment describes.
    DeleteObject(image->hbmpDragImage);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InitializeFromWindow(HWND, POINT*, IDataObject*) override {
    return E_NOTIMPL;
  }
};

// Lets fake_create_instance call the real CoCreateInstance for other classes. It is set only while
// the hooks are in place.
test::ImportHook* create_instance_hook = nullptr;

// Records the count, plus the first item's path read back from its ID list into a MAX_PATH buffer.
// It returns a TestItemArray whose initial reference goes to the caller.
HRESULT WINAPI fake_item_array(UINT count, PCIDLIST_ABSOLUTE_ARRAY items, IShellItemArray** out) {
  drag_record->events.push_back("SHCreateShellItemArrayFromIDLists");
  drag_record->listed_count = count;
  wchar_t path[MAX_PATH] = {};
  if (count >= 1 && SHGetPathFromIDListW(items[0], path)) drag_record->listed_path = narrow(path);
  *out = new TestItemArray;
  return S_OK;
}

// Only CLSID_DragDropHelper is intercepted. QueryInterface answers riid, and the Release that
// follows drops the creation reference. That leaves the caller with the only reference, or deletes
// the helper if riid was refused.
HRESULT WINAPI fake_create_instance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid,
                                    LPVOID* out) {
  if (IsEqualCLSID(clsid, CLSID_DragDropHelper)) {
    drag_record->events.push_back("CoCreateInstance(CLSID_DragDropHelper)");
    auto* helper = new RecordingDragSourceHelper;
    const HRESULT hr = helper->QueryInterface(riid, out);
    helper->Release();
    return hr;
  }
  // Every other class goes to the original function the hook replaced.
  return reinterpret_cast<decltype(&CoCreateInstance)>(create_instance_hook->original())(
      clsid, outer, context, riid, out);
}

// Records what the drag was given and cancels at once with DROPEFFECT_NONE, so start_file_drag
// returns without entering a drag loop.
HRESULT WINAPI fake_drag(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect) {
  drag_record->events.push_back("DoDragDrop");
  drag_record->dragged = data;
  drag_record->had_drop_source = source != nullptr;
  drag_record->allowed_effects = allowed;
  if (effect != nullptr) *effect = DROPEFFECT_NONE;
  return DRAGDROP_S_CANCEL;
}

// The whole drag with the system's calls watched at the program's import
// table: the shell item array stands in for Wine's, which has no data
// object; the drag-image helper is a recording one, since Wine's accepts no
// bitmap (E_NOTIMPL) and leaves nothing on the data object to look at; the
// drag loop is cancelled as soon as it is entered.
TEST(FileDragWin, DragOffersTheFileForCopyingOnlyAndCarriesItsImage) {
  test::ScratchDir dir;
  const std::string path = make_file(dir, "report.pdf");
  const std::string canonical = final_path(path).value_or("<none>");
  const auto png = config::drag_preview_png();
  // The decoded pixels are the reference that the recorded bitmap bits must equal.
  auto decoded = decode_png_premultiplied_bgra(png);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();

  DragRecord record;
  // The record lives on this test's stack. The global is cleared again once the hooks are gone.
  drag_record = &record;
  {
    test::ImportHook items("shell32.dll", "SHCreateShellItemArrayFromIDLists",
                           reinterpret_cast<void*>(&fake_item_array));
    test::ImportHook helper("ole32.dll", "CoCreateInstance",
                            reinterpret_cast<void*>(&fake_create_instance));
    test::ImportHook drag("ole32.dll", "DoDragDrop", reinterpret_cast<void*>(&fake_drag));
    ASSERT_TRUE(items.active());
    ASSERT_TRUE(helper.active());
    ASSERT_TRUE(drag.active());
    // Set only after all hooks are active and before the drag thread uses them.
    create_instance_hook = &helper;
    on_drag_thread([&] {
      TestWindow window;
      ASSERT_NE(window.get(), nullptr);
      start_file_drag(window.get(), path, png);
    });
    create_instance_hook = nullptr;
  }
  drag_record = nullptr;

  // The expected order: make the item array, bind it to a data object, create the helper, set the
  // image, then drag.
  const std::vector<std::string> order = {"SHCreateShellItemArrayFromIDLists", "BindToHandler",
                                          "CoCreateInstance(CLSID_DragDropHelper)",
                                          "InitializeFromBitmap", "DoDragDrop"};
  EXPECT_EQ(record.events, order);
  EXPECT_EQ(record.listed_count, 1u);
  EXPECT_EQ(record.listed_path, canonical);
  EXPECT_TRUE(record.bound_as_data_object);

  ASSERT_NE(record.data_object, nullptr);
  EXPECT_EQ(record.dragged, record.data_object) << "the drag carries the shell's data object";
  EXPECT_TRUE(record.had_drop_source);
  // The drag allows copying only, never moving or linking.
  EXPECT_EQ(record.allowed_effects, static_cast<DWORD>(DROPEFFECT_COPY));

  EXPECT_EQ(record.image_target, record.data_object) << "the image goes on the dragged object";
  EXPECT_EQ(record.image_size.cx, 32);
  EXPECT_EQ(record.image_size.cy, 32);
  EXPECT_EQ(record.image_offset.x, 0);
  EXPECT_EQ(record.image_offset.y, 0);
  // The expected values are a 32x32 image, offset 0,0, with color key 0.
  EXPECT_EQ(record.image_key, 0u);
  EXPECT_EQ(record.image_bitmap.bmWidth, 32);
  EXPECT_EQ(record.image_bitmap.bmHeight, 32);
  EXPECT_EQ(record.image_bitmap.bmBitsPixel, 32);
  // Byte-for-byte equality means the bitmap holds exactly the decoded BGRA pixels, with no further
  // conversion.
  EXPECT_EQ(record.image_bits, decoded->bgra) << "the bitmap holds the decoded picture";
}

TEST(FileDragWin, DropSourceFollowsEscapeAndTheLeftButton) {
  ComPtr<IDropSource> source = make_drop_source();
  ASSERT_TRUE(source);
  struct Case {
    BOOL escape;
    DWORD keys;
    HRESULT answer;
  };
  // Escape cancels whatever buttons are held. With the left button released the drop happens, even
  // if the right button is down. While the left button is held the drag continues, whatever the
  // modifier keys.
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
  // Every effect gets the system's default cursors.
  for (DWORD effect : {DROPEFFECT_NONE, DROPEFFECT_COPY, DROPEFFECT_MOVE}) {
    EXPECT_EQ(source->GiveFeedback(effect), DRAGDROP_S_USEDEFAULTCURSORS);
  }
}

TEST(FileDragWin, DropSourceCountsItsReferencesFromOne) {
  ComPtr<IDropSource> source = make_drop_source();
  ASSERT_TRUE(source);
  // The count starts at 1, so AddRef returns 2 and Release returns 1.
  EXPECT_EQ(source->AddRef(), 2u);
  EXPECT_EQ(source->Release(), 1u);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown->Release(), 1u);
  // out starts non-null, so the test proves a refused interface clears it.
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
  // 32 * 32 pixels at 4 bytes each is 4096 bytes, and GetBitmapBits must copy all of them.
  std::vector<uint8_t> bits(32 * 32 * 4);
  EXPECT_EQ(GetBitmapBits(bitmap, static_cast<LONG>(bits.size()), bits.data()),
            static_cast<LONG>(bits.size()));
  EXPECT_EQ(bits, decoded->bgra);

  // The drag image takes its size from the bitmap, with offset 0,0, color key 0, and the same
  // bitmap handle.
  SHDRAGIMAGE image = describe_drag_image(bitmap);
  EXPECT_EQ(image.sizeDragImage.cx, 32);
  EXPECT_EQ(image.sizeDragImage.cy, 32);
  EXPECT_EQ(image.ptOffset.x, 0);
  EXPECT_EQ(image.ptOffset.y, 0);
  EXPECT_EQ(image.hbmpDragImage, bitmap);
  EXPECT_EQ(image.crColorKey, 0u);
  // No helper took this bitmap, so the test deletes it itself.
  DeleteObject(bitmap);

  const unsigned char not_png[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
  // Input that is not a PNG must give no bitmap.
  EXPECT_EQ(make_drag_bitmap(not_png), nullptr);
}

TEST(FileDragWin, DragImageSizeFallsBackWhenTheBitmapCannotBeRead) {
  // With no bitmap to read, the drag image falls back to 128x128 with offset 0,0.
  SHDRAGIMAGE image = describe_drag_image(nullptr);
  EXPECT_EQ(image.sizeDragImage.cx, 128);
  EXPECT_EQ(image.sizeDragImage.cy, 128);
  EXPECT_EQ(image.ptOffset.x, 0);
  EXPECT_EQ(image.ptOffset.y, 0);
}

}  // namespace
}  // namespace zv::platform::file_drag
