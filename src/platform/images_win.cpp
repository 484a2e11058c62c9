// PNG decoding with the Windows Imaging Component: a stream on the caller's
// bytes, the decoder's frame 0, converted to premultiplied BGRA if needed.
#include <windows.h>
// wincodec.h needs windows.h first.
#include <wincodec.h>

#include <cstring>
#include <limits>

#include "base/error_text.h"
#include "base/utf.h"
#include "platform/errors.h"
#include "platform/images.h"

namespace zv::platform {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Owns one COM reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() { return &p_; }
  void** put_void() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

std::string hresult_text(HRESULT code) {
  std::string message = system_message(static_cast<unsigned long>(code));
  if (message.empty()) message = "cannot decode the PNG image";
  return format_os_error(message, code);
}

std::expected<Bitmap, std::string> decode(std::span<const unsigned char> png) {
  Ref<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, factory.put_void());
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));

  Ref<IWICStream> stream;
  hr = factory->CreateStream(stream.put());
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));
  // The stream only reads; WIC's signature lacks the const.
  hr = stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()));
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));

  Ref<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                        decoder.put());
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));

  Ref<IWICBitmapFrameDecode> frame;
  hr = decoder->GetFrame(0, frame.put());
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));

  UINT width = 0;
  UINT height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));

  WICPixelFormatGUID format{};
  hr = frame->GetPixelFormat(&format);
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));

  IWICBitmapSource* source = frame.get();
  Ref<IWICBitmapSource> converted;
  if (!IsEqualGUID(format, GUID_WICPixelFormat32bppPBGRA)) {
    hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, frame.get(), converted.put());
    if (FAILED(hr)) return std::unexpected(hresult_text(hr));
    source = converted.get();
  }

  // CopyPixels counts in UINT: a bigger image cannot be copied in one go.
  const unsigned long long size = 4ULL * width * height;
  if (size > std::numeric_limits<UINT>::max()) {
    return std::unexpected(hresult_text(E_OUTOFMEMORY));
  }
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.bgra.resize(static_cast<size_t>(size));
  hr = source->CopyPixels(nullptr, width * 4, static_cast<UINT>(size), bitmap.bgra.data());
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));
  return bitmap;
}

}  // namespace

std::expected<Bitmap, std::string> decode_png_premultiplied_bgra(
    std::span<const unsigned char> png) {
  // CreateDecoderFromStream would take any format WIC knows.
  if (png.size() < sizeof(kPngSignature) ||
      std::memcmp(png.data(), kPngSignature, sizeof(kPngSignature)) != 0) {
    return std::unexpected(std::string("not a PNG image"));
  }
  if (png.size() > std::numeric_limits<DWORD>::max()) {
    return std::unexpected(hresult_text(E_OUTOFMEMORY));
  }

  // S_OK and S_FALSE both need a matching CoUninitialize. RPC_E_CHANGED_MODE
  // means the thread is in the multithreaded apartment, where WIC works too.
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(init) && init != RPC_E_CHANGED_MODE) return std::unexpected(hresult_text(init));
  auto result = decode(png);  // every COM object is released before leaving
  if (SUCCEEDED(init)) CoUninitialize();
  return result;
}

}  // namespace zv::platform
