// The drag of one file with OLE: the shell's own data object for the file
// (what Explorer offers when a file is dragged from it), a drop source that
// follows the left button and Escape, and the PNG as drag image.
#include "platform/file_drag_win.h"

#include <shlguid.h>
#include <shobjidl.h>

#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "base/utf.h"
#include "platform/file_drag.h"
#include "platform/files.h"
#include "platform/images.h"
#include "platform/win32_win.h"

namespace zv::platform {
namespace file_drag {
namespace {

constexpr LONG kDefaultDragImageSide = 128;

class DropSource final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDropSource)) {
      *out = static_cast<IDropSource*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&count_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = InterlockedDecrement(&count_);
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape_pressed, DWORD key_state) override {
    if (escape_pressed) return DRAGDROP_S_CANCEL;
    if ((key_state & MK_LBUTTON) == 0) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  LONG count_ = 1;
};

}  // namespace

bool ole_ready() {
  static std::mutex lock;
  static std::optional<bool> outcome;
  std::lock_guard guard(lock);
  // Never undone: the process keeps OLE for every later drag.
  if (!outcome) outcome = SUCCEEDED(OleInitialize(nullptr));
  return *outcome;
}

Prepared prepare(HWND window, std::string_view path) {
  Prepared out;
  if (window == nullptr) return out;
  out.reached = Step::window;
  if (!ole_ready()) return out;
  out.reached = Step::ole;

  auto canonical = final_path(path);
  if (!canonical) return out;
  out.canonical_path = std::move(*canonical);
  out.reached = Step::canonical_path;

  PIDLIST_ABSOLUTE item = ILCreateFromPathW(wide(out.canonical_path).c_str());
  if (item == nullptr) return out;
  out.reached = Step::item_list;

  ComPtr<IShellItemArray> items;
  PCIDLIST_ABSOLUTE list[1] = {item};
  HRESULT hr = SHCreateShellItemArrayFromIDLists(1, list, &items);
  ILFree(item);  // the array's items hold copies
  if (FAILED(hr) || !items) return out;
  out.reached = Step::item_array;

  ComPtr<IDataObject> data;
  hr = items->BindToHandler(nullptr, BHID_DataObject, IID_IDataObject, &data);
  items.Reset();
  if (FAILED(hr) || !data) return out;
  out.data = std::move(data);
  out.reached = Step::data_object;
  return out;
}

ComPtr<IDropSource> make_drop_source() {
  // The object's count starts at 1 and the holder takes that reference over
  // (mingw's ComPtr::Attach would add one).
  ComPtr<IDropSource> source;
  *source.GetAddressOf() = new (std::nothrow) DropSource();
  return source;
}

HBITMAP make_drag_bitmap(std::span<const unsigned char> png) {
  auto decoded = decode_png_premultiplied_bgra(png);
  if (!decoded || decoded->width == 0 || decoded->height == 0) return nullptr;
  return CreateBitmap(static_cast<int>(decoded->width), static_cast<int>(decoded->height), 1, 32,
                      decoded->bgra.data());
}

SHDRAGIMAGE describe_drag_image(HBITMAP bitmap) {
  SHDRAGIMAGE image{};
  BITMAP info{};
  if (GetObjectW(bitmap, sizeof info, &info) != 0) {
    image.sizeDragImage = {info.bmWidth, info.bmHeight};
  } else {
    image.sizeDragImage = {kDefaultDragImageSide, kDefaultDragImageSide};
  }
  image.ptOffset = {0, 0};
  image.hbmpDragImage = bitmap;
  image.crColorKey = 0;
  return image;
}

void attach_drag_image(IDataObject* data, std::span<const unsigned char> png) {
  HBITMAP bitmap = make_drag_bitmap(png);
  if (bitmap == nullptr) return;
  SHDRAGIMAGE image = describe_drag_image(bitmap);
  ComPtr<IDragSourceHelper> helper;
  HRESULT hr =
      CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_ALL, IID_IDragSourceHelper, &helper);
  // The helper takes the bitmap over only when it accepts it.
  if (FAILED(hr) || !helper || FAILED(helper->InitializeFromBitmap(&image, data))) {
    DeleteObject(bitmap);
  }
}

}  // namespace file_drag

void start_file_drag(void* native_window, std::string_view path,
                     std::span<const unsigned char> png) {
  // The imaging stream reads from memory of the drag's own.
  const std::vector<unsigned char> picture(png.begin(), png.end());
  file_drag::Prepared prepared = file_drag::prepare(static_cast<HWND>(native_window), path);
  if (prepared.reached != file_drag::Step::data_object) return;
  ComPtr<IDropSource> source = file_drag::make_drop_source();
  if (!source) return;
  file_drag::attach_drag_image(prepared.data.Get(), picture);
  DWORD effect = DROPEFFECT_NONE;
  (void)DoDragDrop(prepared.data.Get(), source.Get(), DROPEFFECT_COPY, &effect);
}

}  // namespace zv::platform
