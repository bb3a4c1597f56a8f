// A program's icon as a 32x32 PNG, read from this test executable, whose
// icon (make_test_icon.py) has an opaque, a transparent and a half-transparent
// part. The PNG is decoded again with WIC and its pixels compared.
#include <gtest/gtest.h>
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "platform/icon.h"
#include "platform/this_process.h"

namespace ostrel::platform {
namespace {

// Collects six bits per character and emits a byte whenever eight are ready. For "TW", T is 19 and
// W is 22, so acc is 1238 with 12 bits; shifting right by 4 gives 77, the letter M, and 4 bits
// wait for the next character.
std::string base64Decode(const std::string& text) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    // Old bits fall off the top of the unsigned value harmlessly, since at most the low 12 are
    // still needed.
    acc = (acc << 6) | static_cast<uint32_t>(kAlphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

// Straight (not premultiplied) BGRA pixels of a PNG, or empty.
std::vector<uint8_t> decodePng(const std::string& png, UINT& width, UINT& height) {
  ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::vector<uint8_t> out;
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  // Each step uses the object made by the one before, so the chain stops at the first failure and
  // leaves the later pointers null.
  if (SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
      SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                             static_cast<DWORD>(png.size()))) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream, &GUID_ContainerFormatPng, WICDecodeMetadataCacheOnDemand,
                                                 &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height)) &&
      SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                      WICBitmapPaletteTypeCustom))) {
    out.resize(static_cast<size_t>(width) * height * 4);
    // A row is width * 4 bytes with no padding, 128 for a 32 pixel wide image. A failed copy
    // empties the buffer so that half-filled pixels are not compared.
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(out.size()), out.data()))) out.clear();
  }
  // Released in the reverse order of creation; the null check covers steps that were not reached.
  for (IUnknown* p : std::initializer_list<IUnknown*>{converter, frame, decoder, stream, factory}) {
    if (p != nullptr) p->Release();
  }
  return out;
}

TEST(WindowsIcon, TheExecutablesIconBecomesA32PixelPng) {
  const auto exe = currentExecutablePath();
  ASSERT_TRUE(exe) << exe.error().message();
  Extractor extractor;
  auto b64 = extractor.ExtractBase64(*exe);
  ASSERT_TRUE(b64) << b64.error().message();
  const std::string png = base64Decode(*b64);
  ASSERT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  UINT width = 0, height = 0;
  const auto bgra = decodePng(png, width, height);
  ASSERT_EQ(width, 32u);
  ASSERT_EQ(height, 32u);
  // Must hold before the lambda below indexes the buffer, as a failed decode gives an empty one.
  ASSERT_EQ(bgra.size(), 32u * 32 * 4);
  // Rows run from the top, four bytes to a pixel: (20, 3) starts at (3 * 32 + 20) * 4 = 464, with
  // its alpha at 467.
  auto at = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * 32 + x) * 4;
    return std::array<int, 4>{bgra[i], bgra[i + 1], bgra[i + 2], bgra[i + 3]};
  };
  EXPECT_EQ(at(3, 3), (std::array<int, 4>{0, 0, 255, 255})) << "opaque red";
  // Only alpha is compared, because the colour of a fully transparent pixel does not show.
  EXPECT_EQ(at(20, 3)[3], 0) << "transparent";
  // Stored blue 128 at alpha 128 counts as premultiplied: full blue, half opaque.
  EXPECT_EQ(at(20, 20), (std::array<int, 4>{255, 0, 0, 128}));
}

TEST(WindowsIcon, FailuresNameTheStep) {
  Extractor extractor;
  auto none = extractor.ExtractBase64("C:\\no\\such\\program.exe");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().message().starts_with("extract icon")) << none.error().message();
  // The explicit length of 10 keeps the NUL and what follows it; without it the string would end
  // at "C:\a".
  auto nul = extractor.ExtractBase64(std::string("C:\\a\0b.exe", 10));
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().message().starts_with("invalid icon path: ")) << nul.error().message();
}

}  // namespace
}  // namespace ostrel::platform
