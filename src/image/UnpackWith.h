#pragma once

#include "image/ImageUnpacker.h"
#include "image/RawInflater.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace tide::ImageUnpacker {

// unpack() with a chosen decoder, so both decoders can be held to the same results.
bool unpackWith(InflaterKind decoder, const std::filesystem::path& source, const std::filesystem::path& target,
                const std::function<void(std::uint64_t)>& progress, const InputProgress& input = {});

} // namespace tide::ImageUnpacker
