// A program's icon: ExtractIconExW, its colour bitmap read by GetDIBits as
// 32x32 BGRA, encoded as PNG by WIC.
#include "platform/icon.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <wincodec.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "common/strings.h"
#include "platform/windows/com.h"
#include "platform/windows/wide.h"

namespace ostrel::platform {
namespace {

constexpr int kSide = 32;

// A system failure as "what: text", or "what failed" when the system left no
// error code.
Error failed(std::string_view what) {
  // Read before any other call can change it; callers clear it to 0 first, so a code found here is
  // not left over from earlier work.
  const DWORD code = ::GetLastError();
  if (code == 0) return errorf("{} failed", what);
  return errorf("{}: {}", what, windows::errorText(code));
}

using windows::Com;

Error comError(std::string_view what, HRESULT hr) {
  return errorf("encode icon png: {}: {}", what, windows::errorText(static_cast<unsigned long>(hr)));
}

// The pixels count as premultiplied by alpha; PNG stores them straight.
void unpremultiply(std::array<uint8_t, kSide * kSide * 4>& bgra) {
  for (size_t i = 0; i < bgra.size(); i += 4) {
    const unsigned a = bgra[i + 3];
    // Alpha 0 would divide by zero, and at 255 both forms are equal.
    if (a == 0 || a == 255) continue;
    // Adding a / 2 rounds to nearest: value 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
    // colour above its alpha would pass 255, so it is capped before the cast.
    for (size_t c = 0; c < 3; ++c) bgra[i + c] = static_cast<uint8_t>(std::min(255u, (bgra[i + c] * 255u + a / 2) / a));
  }
}

Result<std::string> encodePng(std::array<uint8_t, kSide * kSide * 4>& bgra) {
  // Declared first so that it is destroyed last: the COM pointers below must be released before
  // the thread leaves COM.
  const windows::ComApartment com(COINIT_MULTITHREADED);

  IWICImagingFactory* rawFactory = nullptr;
  HRESULT hr = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&rawFactory));
  if (FAILED(hr)) return comError("imaging factory", hr);
  Com<IWICImagingFactory> factory(rawFactory);

  IStream* rawStream = nullptr;
  // TRUE ties the memory block to the stream, which frees it on its last release; nothing here may
  // free it separately.
  hr = ::CreateStreamOnHGlobal(nullptr, TRUE, &rawStream);
  if (FAILED(hr)) return comError("stream", hr);
  Com<IStream> stream(rawStream);

  IWICBitmapEncoder* rawEncoder = nullptr;
  hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &rawEncoder);
  if (FAILED(hr)) return comError("encoder", hr);
  Com<IWICBitmapEncoder> encoder(rawEncoder);
  hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache);
  if (FAILED(hr)) return comError("encoder", hr);

  IWICBitmapFrameEncode* rawFrame = nullptr;
  hr = encoder->CreateNewFrame(&rawFrame, nullptr);
  if (FAILED(hr)) return comError("frame", hr);
  Com<IWICBitmapFrameEncode> frame(rawFrame);
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  if (FAILED(hr = frame->Initialize(nullptr)) || FAILED(hr = frame->SetSize(kSide, kSide)) ||
      FAILED(hr = frame->SetPixelFormat(&format))) {
    return comError("frame", hr);
  }
  // SetPixelFormat may replace the requested format with the nearest one the encoder supports, and
  // the bytes would then be misread.
  if (format != GUID_WICPixelFormat32bppBGRA) return Error("encode icon png: 32-bit BGRA is not offered");
  // Rows are 32 * 4 = 128 bytes with no padding, 4096 bytes in all.
  hr = frame->WritePixels(kSide, kSide * 4, static_cast<UINT>(bgra.size()), bgra.data());
  // The frame has to be committed before the encoder; the stream holds a complete PNG only after
  // both.
  if (FAILED(hr) || FAILED(hr = frame->Commit()) || FAILED(hr = encoder->Commit())) return comError("write", hr);

  HGLOBAL memory = nullptr;
  hr = ::GetHGlobalFromStream(stream.get(), &memory);
  if (FAILED(hr)) return comError("stream", hr);
  // The length comes from the stream, since the memory block may be larger than what was written
  // to it.
  STATSTG stat{};
  hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return comError("stream", hr);
  const auto* bytes = static_cast<const char*>(::GlobalLock(memory));
  // Copied by length because PNG data contains zero bytes, and copied now because the block goes
  // away with the stream.
  std::string png(bytes, static_cast<size_t>(stat.cbSize.QuadPart));
  ::GlobalUnlock(memory);
  return png;
}

}  // namespace

Result<std::string> Extractor::ExtractBase64(std::string_view exePath) {
  // c_str() below would end at an embedded NUL and so name a different, shorter path.
  if (exePath.find('\0') != std::string_view::npos) {
    return errorf("invalid icon path: {}", "invalid argument");
  }
  const std::wstring path = windows::toWide(exePath);
  HICON icon = nullptr;
  ::SetLastError(0);
  // Asks for the first large icon only. The null check is needed besides the count, which can be
  // non-zero without an icon having been delivered.
  if (::ExtractIconExW(path.c_str(), 0, &icon, nullptr, 1) == 0 || icon == nullptr) return failed("extract icon");
  struct IconGuard {
    HICON h;
    ~IconGuard() { ::DestroyIcon(h); }
  } iconGuard{icon};

  ICONINFO info{};
  ::SetLastError(0);
  if (!::GetIconInfo(icon, &info)) return failed("get icon info");
  // GetIconInfo hands out copies of both bitmaps that the caller must delete; destroying the icon
  // does not free them.
  struct BitmapGuard {
    ICONINFO& i;
    ~BitmapGuard() {
      if (i.hbmColor != nullptr) ::DeleteObject(i.hbmColor);
      if (i.hbmMask != nullptr) ::DeleteObject(i.hbmMask);
    }
  } bitmapGuard{info};

  HDC screen = ::GetDC(nullptr);
  struct DcGuard {
    HDC dc;
    ~DcGuard() {
      if (dc != nullptr) ::ReleaseDC(nullptr, dc);
    }
  } dcGuard{screen};

  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = kSide;
  // A positive height would deliver the bottom row first and turn the PNG upside down, as
  // WritePixels takes the top row first.
  header.bmiHeader.biHeight = -kSide;  // top-down rows
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::array<uint8_t, kSide * kSide * 4> bgra{};
  ::SetLastError(0);
  // An icon without a colour bitmap leaves hbmColor null and ends here as an error.
  if (::GetDIBits(screen, info.hbmColor, 0, kSide, bgra.data(), &header, DIB_RGB_COLORS) == 0) {
    return failed("get dibits");
  }
  unpremultiply(bgra);
  OSTREL_TRY(const std::string png, encodePng(bgra));
  return base64Encode(png);
}

}  // namespace ostrel::platform
