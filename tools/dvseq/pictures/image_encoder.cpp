/*
 * Encodes an RGB image in memory with WIC and returns the finished file as bytes. Both public
 * functions go through Encode, which sets up a memory stream and an encoder, has WriteFrame fill
 * the single frame, and reads the stream back once the encoder is committed. The output string is
 * changed only when every step has succeeded.
 */
#include "dvseq/pictures/image_encoder.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <vector>

namespace dvclip {

using Microsoft::WRL::ComPtr;

namespace {

// The image's rows in the encoders' 24-bit order, blue first.
std::vector<BYTE> BgrRows(const RgbImage& image) {
    std::vector<BYTE> rows(image.Pixels().begin(), image.Pixels().end());
    // Swapping the first and third byte of each pixel turns RGB into BGR. Writing the test as at +
    // 2 < size avoids the unsigned wrap that size - 2 would have on an empty vector.
    for (std::size_t at = 0; at + 2 < rows.size(); at += 3) std::swap(rows[at], rows[at + 2]);
    return rows;
}

// Sets the JPEG encoder's quality in the frame's options, before the frame is initialized.
HRESULT SetQuality(IPropertyBag2* properties, float quality) {
    PROPBAG2 option = {};
    wchar_t name[] = L"ImageQuality";
    option.pstrName = name;
    VARIANT value;
    VariantInit(&value);
    // A VT_R4 value owns no memory, so the variant needs no clearing afterwards.
    value.vt = VT_R4;
    value.fltVal = quality;
    return properties->Write(1, &option, &value);
}

// quality < 0: the encoder takes no quality (PNG).
HRESULT WriteFrame(IWICBitmapEncoder* encoder, const RgbImage& image, float quality) {
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> properties;
    HRESULT hr = encoder->CreateNewFrame(&frame, &properties);
    if (FAILED(hr)) return hr;
    if (quality >= 0 && FAILED(hr = SetQuality(properties.Get(), quality))) return hr;
    if (FAILED(hr = frame->Initialize(properties.Get()))) return hr;
    if (FAILED(hr = frame->SetSize(image.Width(), image.Height()))) return hr;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(hr = frame->SetPixelFormat(&format))) return hr;
    // The encoder may answer with the format it would rather have; these rows are of one only.
    if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    std::vector<BYTE> rows = BgrRows(image);
    // Rows are packed without padding, so a 90 pixel wide image has a stride of 270 bytes.
    const UINT stride = image.Width() * 3;
    if (FAILED(hr = frame->WritePixels(image.Height(), stride, static_cast<UINT>(rows.size()), rows.data()))) return hr;
    return frame->Commit();
}

// The bytes the stream holds, from its start.
HRESULT StreamBytes(IStream* stream, std::string* bytes) {
    STATSTG status = {};
    HRESULT hr = stream->Stat(&status, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    // The limit keeps the size within what the ULONG cast for Read can hold.
    if (status.cbSize.QuadPart > 0x7FFFFFFF) return E_OUTOFMEMORY;
    std::string read(static_cast<std::size_t>(status.cbSize.QuadPart), '\0');
    LARGE_INTEGER start = {};
    // Encoding leaves the stream's position past the start, so without this seek the read would
    // miss data.
    if (FAILED(hr = stream->Seek(start, STREAM_SEEK_SET, nullptr))) return hr;
    ULONG got = 0;
    if (!read.empty() && FAILED(hr = stream->Read(&read[0], static_cast<ULONG>(read.size()), &got))) return hr;
    // A short read is treated as a failure, so that no truncated file is handed on.
    if (got != read.size()) return E_FAIL;
    bytes->swap(read);
    return S_OK;
}

HRESULT Encode(const RgbImage& image, const GUID& container, float quality, std::string* file) {
    if (image.Width() == 0 || image.Height() == 0) return E_INVALIDARG;
    ComPtr<IWICImagingFactory> factory;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
    if (FAILED(hr)) return hr;
    ComPtr<IStream> stream;
    // TRUE makes the stream own its memory and free it when the last reference goes.
    if (FAILED(hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return hr;
    ComPtr<IWICBitmapEncoder> encoder;
    if (FAILED(hr = factory->CreateEncoder(container, nullptr, &encoder))) return hr;
    if (FAILED(hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache))) return hr;
    if (FAILED(hr = WriteFrame(encoder.Get(), image, quality))) return hr;
    // The frame's own Commit is not enough: the container is complete only after the encoder's, so
    // the stream is read after it.
    if (FAILED(hr = encoder->Commit())) return hr;
    return StreamBytes(stream.Get(), file);
}

}  // namespace

// The negative quality makes WriteFrame skip the ImageQuality option, which is meant for JPEG.
HRESULT EncodePng(const RgbImage& image, std::string* png) { return Encode(image, GUID_ContainerFormatPng, -1, png); }

HRESULT EncodeJpeg(const RgbImage& image, float quality, std::string* jpeg) {
    return Encode(image, GUID_ContainerFormatJpeg, quality, jpeg);
}

}  // namespace dvclip
