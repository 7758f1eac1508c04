#pragma once

#include "StreamDecoders.h"

#include <lzma.h>
#include <string>

// The liblzma options of one filter, kept alive while the coder starts.
struct LzmaFilterOptions {
    lzma_options_bcj Branch{};
    lzma_options_delta Delta{};
};

// liblzma's form of a 7z filter; properties it cannot take fail the run.
lzma_filter LzmaFilterOf(const DecodeFilter& filter, LzmaFilterOptions& options,
                         const std::string& archivePath);
