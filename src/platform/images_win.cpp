// PNG decoding with the Windows Imaging Component: a stream on the caller's
// bytes, the decoder's frame 0, converted to the wanted pixel format if
// needed.
#include <windows.h>
// wincodec.h needs windows.h first.
#include <wincodec.h>

#include <cstring>
#include <limits>
#include <utility>

#include "base/error_text.h"
#include "base/utf.h"
#include "platform/errors.h"
#include "platform/images.h"
#include "platform/win32_win.h"

namespace zv::platform {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::string hresult_text(HRESULT code) {
  std::string message = system_message(static_cast<unsigned long>(code));
  if (message.empty()) message = "cannot decode the PNG image";
  return format_os_error(message, code);
}

// Four bytes a pixel in `wanted`, rows top-down.
std::expected<Image, std::string> decode(std::span<const unsigned char> png,
                                         const WICPixelFormatGUID& wanted) {
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory));
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));

  ComPtr<IWICStream> stream;
  hr = factory->CreateStream(&stream);
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));
  // The stream only reads; WIC's signature lacks the const.
  hr = stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()));
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));

  ComPtr<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                        &decoder);
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));

  ComPtr<IWICBitmapFrameDecode> frame;
  hr = decoder->GetFrame(0, &frame);
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));

  UINT width = 0;
  UINT height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));

  WICPixelFormatGUID format{};
  hr = frame->GetPixelFormat(&format);
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));

  IWICBitmapSource* source = frame.Get();
  ComPtr<IWICBitmapSource> converted;
  if (!IsEqualGUID(format, wanted)) {
    hr = WICConvertBitmapSource(wanted, frame.Get(), &converted);
    if (FAILED(hr)) return std::unexpected(hresult_text(hr));
    source = converted.Get();
  }

  // CopyPixels counts in UINT: a bigger image cannot be copied in one go.
  const unsigned long long size = 4ULL * width * height;
  if (size > std::numeric_limits<UINT>::max()) {
    return std::unexpected(hresult_text(E_OUTOFMEMORY));
  }
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<size_t>(size));
  hr = source->CopyPixels(nullptr, width * 4, static_cast<UINT>(size), image.rgba.data());
  if (FAILED(hr)) return std::unexpected(hresult_text(hr));
  return image;
}

std::expected<Image, std::string> decode_as(std::span<const unsigned char> png,
                                            const WICPixelFormatGUID& wanted) {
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
  auto result = decode(png, wanted);  // every COM object is released before leaving
  if (SUCCEEDED(init)) CoUninitialize();
  return result;
}

}  // namespace

std::expected<Image, std::string> decode_png_rgba(std::span<const unsigned char> png) {
  return decode_as(png, GUID_WICPixelFormat32bppRGBA);
}

std::expected<Bitmap, std::string> decode_png_premultiplied_bgra(
    std::span<const unsigned char> png) {
  auto image = decode_as(png, GUID_WICPixelFormat32bppPBGRA);
  if (!image) return std::unexpected(std::move(image.error()));
  return Bitmap{image->width, image->height, std::move(image->rgba)};
}

}  // namespace zv::platform
