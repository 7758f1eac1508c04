#include "BranchFilteredSource.h"

#include "Crc32.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t BlockSize = 1 << 20;

DecodeFilter DecoderFilterOf(BranchFilter filter) {
    return {filter == BranchFilter::Arm64 ? FilterKind::Arm64 : FilterKind::X86, {}};
}

} // namespace

BranchFilteredSource::BranchFilteredSource(ByteSource& input, BranchFilter filter, bool undoAsGiven,
                                           const std::string& archivePath)
    : Input(input), Encoder(filter), Buffer(BlockSize), ArchivePath(archivePath),
      CountUndone([this](const std::uint8_t* data, std::size_t size) {
          UndoneSum.Size += size;
          UndoneSum.Crc = UpdateCrc32(UndoneSum.Crc, data, size);
      }) {
    if (undoAsGiven) {
        Undo.emplace(std::vector<DecodeFilter>{DecoderFilterOf(filter)}, CountUndone, ArchivePath);
    }
}

DecodedSum BranchFilteredSource::Undone() {
    if (Undo) {
        Undo->Finish();
        Undo.reset();
    }
    return UndoneSum;
}

std::size_t BranchFilteredSource::Read(char* buffer, std::size_t size) {
    while (Begin == Final) {
        if (Ended) {
            return 0;
        }
        // The few bytes of an instruction that may go on move to the front.
        std::memmove(Buffer.data(), Buffer.data() + Begin, End - Begin);
        End -= Begin;
        Begin = 0;
        const std::size_t got =
            Input.Read(reinterpret_cast<char*>(Buffer.data()) + End, Buffer.size() - End);
        ReadCrc = UpdateCrc32(ReadCrc, Buffer.data() + End, got);
        ReadSize += got;
        End += got;
        if (got == 0) {
            Ended = true;
            Final = End;
        } else {
            Final = Encoder.Convert(Buffer.data(), End);
        }
    }
    const std::size_t count = std::min(size, Final - Begin);
    std::memcpy(buffer, Buffer.data() + Begin, count);
    GivenCrc = UpdateCrc32(GivenCrc, Buffer.data() + Begin, count);
    if (Undo) {
        Undo->Take(Buffer.data() + Begin, count);
    }
    Begin += count;
    return count;
}
