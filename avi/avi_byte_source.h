// How the readers of this folder see a file: reads at a position, nothing else. The engine
// hands them its clip file, the fuzzer a buffer.
#pragma once

#include <cstdint>

namespace dvclip {

class AviByteSource {
public:
    // Reads up to size bytes at position into buffer and sets *read to the count; a count short
    // of size means the file ended. false when the read itself failed.
    virtual bool ReadAt(std::uint64_t position, void* buffer, std::uint32_t size, std::uint32_t* read) = 0;

protected:
    ~AviByteSource() = default;
};

}  // namespace dvclip
